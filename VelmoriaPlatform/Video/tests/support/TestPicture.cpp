/*
 * Makes synthetic BGRA pictures, converts them to the 4:2:0 planes an encoder takes, and measures
 * how far other BGRA pixels are from the original. A picture depends only on its size and frame
 * number, so a test can make it again later for comparison instead of keeping it.
 */
#include "TestPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace velmoria::platform::testing {

TestPicture movingPicture(int width, int height, int frame) {
  TestPicture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
  // The 40-pixel block moves 7 right and 5 down per frame and wraps before leaving the picture: at
  // width 320 the modulus is 280, so frame 40 is back at 0. Sizes of 40 or less keep it at 0.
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

VideoPicture TestPicture::yuv() const {
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  auto planes = std::make_shared<std::array<Bytes, 3>>();
  (*planes)[0].resize(static_cast<std::size_t>(width) * height);
  (*planes)[1].resize(static_cast<std::size_t>(chromaWidth) * chromaHeight);
  (*planes)[2].resize((*planes)[1].size());
  // Channels count from red, while pixels are stored blue first, hence 2 - channel. Clamping the
  // row repeats the last one for the bottom chroma row of an odd height.
  const auto rgb = [&](int x, int y, int channel) {
    return static_cast<double>(pixels[(static_cast<std::size_t>(std::min(y, height - 1)) * width + x) * 4 +
                                      static_cast<std::size_t>(2 - channel)]);
  };
  const auto luma = [](double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  // Limited range: black gives 16, white 16 + 219 = 235.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      (*planes)[0][static_cast<std::size_t>(y) * width + x] =
          byte(16 + 219 * luma(rgb(x, y, 0), rgb(x, y, 1), rgb(x, y, 2)) / 255);
    }
  }
  for (int y = 0; y < chromaHeight; ++y) {
    for (int x = 0; x < chromaWidth; ++x) {
      double r = 0, g = 0, b = 0;
      // Only the left column of each pair is averaged, over two rows, which matches chroma
      // location 0. Including the right column would shift the chroma sideways.
      for (int row = 2 * y; row <= 2 * y + 1; ++row) {
        r += rgb(2 * x, row, 0) / 2;
        g += rgb(2 * x, row, 1) / 2;
        b += rgb(2 * x, row, 2) / 2;
      }
      // The divisors below are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), so pure blue reaches 128 +
      // 112 = 240.
      const double l = luma(r, g, b);
      const std::size_t at = static_cast<std::size_t>(y) * chromaWidth + x;
      (*planes)[1][at] = byte(128 + 224 * (b - l) / 1.8556 / 255);
      (*planes)[2][at] = byte(128 + 224 * (r - l) / 1.5748 / 255);
    }
  }
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  picture.planes = {(*planes)[0].data(), (*planes)[1].data(), (*planes)[2].data()};
  picture.strides = {width, chromaWidth, chromaWidth};
  // The plane pointers stay valid through this owner; once the function returns, the picture holds
  // the only reference.
  picture.owner = planes;
  return picture;
}

// Mean absolute difference per colour channel, 0 for identical pictures; alpha is left out. The
// picture needs at least one pixel, as the sum is divided by its area.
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
