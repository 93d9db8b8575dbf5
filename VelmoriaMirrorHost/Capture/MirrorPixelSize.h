#pragma once

#include <cstdint>

namespace velmoria {

// Width and height of pictures, in pixels.
struct MirrorPixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const MirrorPixelSize&) const = default;
};

}  // namespace velmoria
