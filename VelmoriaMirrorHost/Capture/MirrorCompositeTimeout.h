#pragma once

#include <stdexcept>

namespace velmoria {

// A tile's start, or the first frame of every tile, took longer than its limit.
class MirrorCompositeTimeout : public std::runtime_error {
 public:
  MirrorCompositeTimeout() : std::runtime_error("composition timed out") {}
};

}  // namespace velmoria
