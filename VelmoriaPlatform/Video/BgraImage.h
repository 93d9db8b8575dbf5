#pragma once

#include <cstdint>

namespace velmoria::platform {

// A read-only view of 8-bit BGRA pixels (blue in the lowest byte), rows
// `stride` bytes apart, top row first. The owner keeps the pixels alive.
struct BgraImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

}  // namespace velmoria::platform
