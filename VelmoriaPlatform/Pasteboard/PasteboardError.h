#pragma once

#include <stdexcept>

#include "VelmoriaPlatform/Pasteboard/PasteboardFailure.h"

namespace velmoria::platform {

// A pasteboard call that could not be served, with the reason.
class PasteboardError : public std::runtime_error {
 public:
  explicit PasteboardError(PasteboardFailure kind) : std::runtime_error(describe(kind)), kind_(kind) {}
  PasteboardFailure kind() const { return kind_; }

 private:
  PasteboardFailure kind_;
};

}  // namespace velmoria::platform
