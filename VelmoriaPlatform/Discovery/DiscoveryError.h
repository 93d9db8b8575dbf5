#pragma once

#include <stdexcept>
#include <utility>

#include "VelmoriaPlatform/Discovery/DiscoveryFailure.h"

namespace velmoria::platform {

// Thrown by the synchronous calls of the Discovery layer (making its loop);
// the asynchronous ones report a DiscoveryFailure to their handler instead.
class DiscoveryError : public std::runtime_error {
 public:
  explicit DiscoveryError(DiscoveryFailure failure)
      : std::runtime_error(failure.message), failure_(std::move(failure)) {}

  const DiscoveryFailure& failure() const { return failure_; }

 private:
  DiscoveryFailure failure_;
};

}  // namespace velmoria::platform
