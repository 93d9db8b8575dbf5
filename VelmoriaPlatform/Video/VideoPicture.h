#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace velmoria::platform {

// A read-only view of one 8-bit 4:2:0 picture in three planes (Y, U, V; the
// chroma planes half as wide and high, rounded up), BT.709 limited range,
// chroma sited with the left column of each pair (HEVC chroma location 0).
// `owner` keeps the planes alive: the encoder holds it, without copying the
// planes, until it has read them.
struct VideoPicture {
  int width = 0;
  int height = 0;
  std::array<const std::uint8_t*, 3> planes{};
  std::array<int, 3> strides{};
  std::shared_ptr<const void> owner;
};

}  // namespace velmoria::platform
