#pragma once

#include <stdexcept>

namespace velmoria {

// An operation ended early because a stop overtook it.
class CancellationError : public std::runtime_error {
 public:
  CancellationError() : std::runtime_error("cancelled") {}
};

}  // namespace velmoria
