#include "VideoTestPictures.h"

#include <cstdlib>

namespace velmoria::testing {

platform::PixelBufferRef movingPicture(int width, int height, int frame) {
  auto buffer = platform::PixelBuffer::create(width, height);
  const int blockX = (frame * 7) % (width > 40 ? width - 40 : 1);
  const int blockY = (frame * 5) % (height > 40 ? height - 40 : 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer->row(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const bool block = x >= blockX && x < blockX + 40 && y >= blockY && y < blockY + 40;
      p[0] = block ? 240 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = block ? 240 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = block ? 40 : static_cast<std::uint8_t>(((x + y + frame * 3) / 4) % 256);
      p[3] = 255;
    }
  }
  return buffer;
}

platform::PixelBufferRef solidPicture(int width, int height, std::uint8_t blue, std::uint8_t green,
                                      std::uint8_t red) {
  auto buffer = platform::PixelBuffer::create(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer->row(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      p[3] = 255;
    }
  }
  return buffer;
}

double meanDifference(const platform::PixelBuffer& picture, const std::uint8_t* other,
                      std::size_t otherStride) {
  double total = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* a = picture.row(y);
    const std::uint8_t* b = other + otherStride * static_cast<std::size_t>(y);
    for (int x = 0; x < picture.width() * 4; ++x) {
      if (x % 4 != 3) total += std::abs(int{a[x]} - int{b[x]});
    }
  }
  return total / (3.0 * picture.width() * picture.height());
}

}  // namespace velmoria::testing
