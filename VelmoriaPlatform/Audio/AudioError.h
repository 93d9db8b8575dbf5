#pragma once

#include <stdexcept>

#include "VelmoriaPlatform/Audio/AudioFailure.h"

namespace velmoria::platform {

// An output-volume call that did not succeed, with the reason.
class AudioError : public std::runtime_error {
 public:
  explicit AudioError(AudioFailure kind) : std::runtime_error(describe(kind)), kind_(kind) {}
  AudioFailure kind() const { return kind_; }

 private:
  AudioFailure kind_;
};

}  // namespace velmoria::platform
