#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Capture/PixelBuffer.h"

namespace velmoria::testing {

// Smooth gradients with a bright block that moves with `frame`: easy to
// encode well, and every frame differs.
platform::PixelBufferRef movingPicture(int width, int height, int frame);

// A buffer of one colour (BGRA order in memory).
platform::PixelBufferRef solidPicture(int width, int height, std::uint8_t blue, std::uint8_t green,
                                      std::uint8_t red);

// Mean absolute difference per colour channel of two BGRA pictures of one
// size; `other` rows are `otherStride` bytes apart.
double meanDifference(const platform::PixelBuffer& picture, const std::uint8_t* other,
                      std::size_t otherStride);

}  // namespace velmoria::testing
