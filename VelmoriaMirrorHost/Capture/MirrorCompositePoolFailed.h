#pragma once

#include <stdexcept>

namespace velmoria {

// No canvas could be made for the first composed picture (or the canvas
// size is empty).
class MirrorCompositePoolFailed : public std::runtime_error {
 public:
  MirrorCompositePoolFailed() : std::runtime_error("no canvas buffer") {}
};

}  // namespace velmoria
