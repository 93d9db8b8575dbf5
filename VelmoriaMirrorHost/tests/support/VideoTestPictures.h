#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaPlatform/Capture/PixelBuffer.h"

namespace velmoria::testing {

// Smooth gradients with a bright block that moves with `frame`, as a capture
// delivers pictures (4:2:0, BT.709 limited range, chroma with the left column
// of each pair): easy to encode well, and every frame differs.
platform::PixelBufferRef movingPicture(int width, int height, int frame);

// Mean absolute difference per colour channel between the moving picture of
// `frame` (as RGB) and a BGRA picture of its size, rows `stride` bytes apart.
double meanDifferenceFromMoving(int width, int height, int frame, const std::uint8_t* bgra,
                                std::size_t stride);

// Y, U and V of a colour given as blue, green, red, by the BT.709
// limited-range equations.
std::array<std::uint8_t, 3> yuvOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// A 4:2:0 buffer of one colour (blue, green, red).
platform::PixelBufferRef solidPicture(int width, int height, std::uint8_t blue, std::uint8_t green,
                                      std::uint8_t red);

// Y, U and V of a 4:2:0 picture's pixel.
std::array<std::uint8_t, 3> yuvAt(const platform::PixelBuffer& picture, int x, int y);

}  // namespace velmoria::testing
