/*
 * Makes 4:2:0 test pictures by formula and measures how far a decoded picture is from that
 * formula. One colour function serves both the drawing and the comparison, so no reference picture
 * has to be stored. Colours stay RGB until a single BT.709 conversion turns them into planes.
 */
#include "VideoTestPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmoria::testing {

namespace {

struct Rgb {
  double r, g, b;
};

Rgb movingColour(int width, int height, int frame, int x, int y) {
  // The block wraps round so that it stays wholly inside: at width 640, frame 100 gives 700 % 600
  // = 100. Sizes up to 40 use modulus 1, which pins it to 0 and avoids dividing by zero.
  const int blockX = (frame * 7) % (width > 40 ? width - 40 : 1);
  const int blockY = (frame * 5) % (height > 40 ? height - 40 : 1);
  const bool block = x >= blockX && x < blockX + 40 && y >= blockY && y < blockY + 40;
  if (block) return {40, 240, 240};
  // Whole steps: diagonal stripes four pixels wide, and gradients in 256 steps.
  const int stripe = ((x + y + frame * 3) / 4) % 256;
  const int down = y * 255 / height;
  // Runs from 0 to just under 255: at width 640, x = 320 gives 127 and x = 639 gives 254.
  const int across = x * 255 / width;
  return {static_cast<double>(stripe), static_cast<double>(down), static_cast<double>(across)};
}

std::uint8_t byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which bring chroma to ±0.5 before
// scaling. White gives 235, 128, 128; pure blue gives 32, 240, 118.
std::array<std::uint8_t, 3> bt709(const Rgb& c) {
  const double luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  return {byte(16 + 219 * luma / 255), byte(128 + 224 * (c.b - luma) / 1.8556 / 255),
          byte(128 + 224 * (c.r - luma) / 1.5748 / 255)};
}

template <class Colour>
platform::PixelBufferRef picture(int width, int height, const Colour& colourAt) {
  auto buffer = platform::PixelBuffer::create(platform::PixelFormat::yuv420p, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) buffer->row(0, y)[x] = bt709(colourAt(x, y))[0];
  }
  for (int y = 0; y < buffer->planeHeight(1); ++y) {
    for (int x = 0; x < buffer->planeWidth(1); ++x) {
      // The left column of the pair, between its two rows.
      const Rgb top = colourAt(2 * x, 2 * y);
      // The clamp matters for an odd height: with 5 rows, chroma row 2 would need row 5 and uses
      // row 4 twice.
      const Rgb bottom = colourAt(2 * x, std::min(2 * y + 1, height - 1));
      const auto yuv = bt709({(top.r + bottom.r) / 2, (top.g + bottom.g) / 2, (top.b + bottom.b) / 2});
      buffer->row(1, y)[x] = yuv[1];
      buffer->row(2, y)[x] = yuv[2];
    }
  }
  return buffer;
}

}  // namespace

platform::PixelBufferRef movingPicture(int width, int height, int frame) {
  return picture(width, height, [&](int x, int y) { return movingColour(width, height, frame, x, y); });
}

double meanDifferenceFromMoving(int width, int height, int frame, const std::uint8_t* bgra,
                                std::size_t stride) {
  double total = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bgra + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      // The reference is the full-resolution RGB colour, so halved chroma and rounding count as
      // difference even without an encoder. Alpha is ignored.
      const Rgb c = movingColour(width, height, frame, x, y);
      const std::uint8_t* pixel = row + std::size_t{4} * static_cast<std::size_t>(x);
      total += std::abs(c.b - pixel[0]) + std::abs(c.g - pixel[1]) + std::abs(c.r - pixel[2]);
    }
  }
  return total / (3.0 * width * height);
}

std::array<std::uint8_t, 3> yuvOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  // The arguments come in BGRA order, while Rgb starts with red.
  return bt709({static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)});
}

platform::PixelBufferRef solidPicture(int width, int height, std::uint8_t blue, std::uint8_t green,
                                      std::uint8_t red) {
  const Rgb colour{static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)};
  return picture(width, height, [&](int, int) { return colour; });
}

std::array<std::uint8_t, 3> yuvAt(const platform::PixelBuffer& picture, int x, int y) {
  // Four pixels share one chroma sample: (4, 2) and (5, 3) both read chroma (2, 1).
  return {picture.row(0, y)[x], picture.row(1, y / 2)[x / 2], picture.row(2, y / 2)[x / 2]};
}

}  // namespace velmoria::testing
