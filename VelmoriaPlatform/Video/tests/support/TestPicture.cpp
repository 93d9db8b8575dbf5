#include "TestPicture.h"

#include <cstdlib>

namespace velmoria::platform::testing {

TestPicture movingPicture(int width, int height, int frame) {
  TestPicture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
  const int blockX = (frame * 7) % (width - 40 > 0 ? width - 40 : 1);
  const int blockY = (frame * 5) % (height - 40 > 0 ? height - 40 : 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &picture.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool block = x >= blockX && x < blockX + 40 && y >= blockY && y < blockY + 40;
      p[0] = block ? 240 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = block ? 240 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = block ? 40 : static_cast<std::uint8_t>(((x + y + frame * 3) / 4) % 256);
      p[3] = 255;
    }
  }
  return picture;
}

double meanDifference(const TestPicture& picture, const std::uint8_t* other, int otherStride) {
  double total = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* a = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
      const std::uint8_t* b =
          other + static_cast<std::size_t>(y) * otherStride + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) total += std::abs(int{a[c]} - int{b[c]});
    }
  }
  return total / (3.0 * picture.width * picture.height);
}

}  // namespace velmoria::platform::testing
