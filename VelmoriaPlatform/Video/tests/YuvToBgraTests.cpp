#include "VelmoriaPlatform/Video/YuvToBgra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria::platform {
namespace {

// A picture of one colour, in either layout, with rows padded as decoders
// pad them.
struct FlatPicture {
  FlatPicture(int width, int height, PictureLayout layout, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const int lumaStride = (width + 63) / 64 * 64;
    const int chromaRows = (height + 1) / 2;
    luma.assign(static_cast<std::size_t>(lumaStride) * height, y);
    picture.width = width;
    picture.height = height;
    picture.layout = layout;
    picture.matrixCoefficients = 1;
    picture.planes[0] = luma.data();
    picture.strides[0] = lumaStride;
    if (layout == PictureLayout::planar) {
      blue.assign(static_cast<std::size_t>(lumaStride / 2) * chromaRows, cb);
      red.assign(static_cast<std::size_t>(lumaStride / 2) * chromaRows, cr);
      picture.planes[1] = blue.data();
      picture.planes[2] = red.data();
      picture.strides[1] = picture.strides[2] = lumaStride / 2;
    } else {
      for (int i = 0; i < lumaStride / 2 * chromaRows; ++i) blue.insert(blue.end(), {cb, cr});
      picture.planes[1] = blue.data();
      picture.strides[1] = lumaStride;
    }
  }

  std::vector<std::uint8_t> luma, blue, red;
  DecodedPicture picture;
};

// BT.709 limited range: the colours its equations give for these samples.
TEST(YuvToBgraTests, ConvertsKnownColoursAndWritesNothingPastTheLastRow) {
  struct Colour {
    const char* name;
    std::uint8_t y, cb, cr;
    int blue, green, red;
  };
  const Colour colours[] = {
      {"white", 235, 128, 128, 255, 255, 255}, {"black", 16, 128, 128, 0, 0, 0},
      {"red", 63, 102, 240, 0, 0, 255},        {"green", 173, 42, 26, 0, 255, 0},
      {"blue", 32, 240, 118, 255, 0, 0},
  };
  // Widths that are not whole blocks of the vector code, odd and even heights.
  const std::pair<int, int> sizes[] = {{200, 90}, {1918, 3}, {322, 1}, {64, 2}};
  for (const auto layout : {PictureLayout::planar, PictureLayout::biPlanar}) {
    for (const auto& [width, height] : sizes) {
      for (const auto& colour : colours) {
        SCOPED_TRACE(std::string(colour.name) + " " + std::to_string(width) + "x" + std::to_string(height) +
                     (layout == PictureLayout::planar ? " planar" : " bi-planar"));
        FlatPicture flat(width, height, layout, colour.y, colour.cb, colour.cr);
        const std::size_t size = static_cast<std::size_t>(width) * 4 * height;
        std::vector<std::uint8_t> pixels(size + 512, 0xab);
        YuvToBgra().convert(flat.picture, pixels.data(), width * 4);

        for (std::size_t i = size; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xab) << "written at " << i;
        for (std::size_t i = 0; i < size; i += 4) {
          ASSERT_LE(std::abs(pixels[i] - colour.blue), 3) << "pixel " << i / 4;
          ASSERT_LE(std::abs(pixels[i + 1] - colour.green), 3) << "pixel " << i / 4;
          ASSERT_LE(std::abs(pixels[i + 2] - colour.red), 3) << "pixel " << i / 4;
          ASSERT_EQ(pixels[i + 3], 255);
        }
      }
    }
  }
}

// A picture whose samples the caller sets one by one; rows padded as decoders
// pad them.
struct DrawnPicture {
  DrawnPicture(int width, int height, PictureLayout layout) : flat(width, height, layout, 16, 128, 128) {}

  void setLuma(int x, int y, std::uint8_t value) {
    flat.luma[static_cast<std::size_t>(y) * flat.picture.strides[0] + x] = value;
  }
  void setChroma(int x, int y, std::uint8_t cb, std::uint8_t cr) {
    const std::size_t row = static_cast<std::size_t>(y) * flat.picture.strides[1];
    if (flat.picture.layout == PictureLayout::planar) {
      flat.blue[row + x] = cb;
      flat.red[row + x] = cr;
    } else {
      flat.blue[row + std::size_t{2} * x] = cb;
      flat.blue[row + std::size_t{2} * x + 1] = cr;
    }
  }

  FlatPicture flat;
};

// BT.709 limited range, as the equations give it, rounded and clamped.
std::array<int, 3> bt709(int y, int cb, int cr) {
  const double luma = 1.164383 * (y - 16);
  const auto channel = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
  };
  return {channel(luma + 2.112402 * (cb - 128)),
          channel(luma - 0.213249 * (cb - 128) - 0.532909 * (cr - 128)),
          channel(luma + 1.792741 * (cr - 128))};
}

// The colour a pixel of `picture` should come out as, from its own luma
// sample and the chroma sample of its 2x2 block.
std::array<int, 3> expectedColour(const DecodedPicture& picture, int x, int y) {
  const int luma = picture.planes[0][static_cast<std::size_t>(y) * picture.strides[0] + x];
  const std::uint8_t* chroma = picture.planes[1] + static_cast<std::size_t>(y / 2) * picture.strides[1];
  if (picture.layout == PictureLayout::biPlanar)
    return bt709(luma, chroma[std::ptrdiff_t{x / 2} * 2], chroma[std::ptrdiff_t{x / 2} * 2 + 1]);
  const std::uint8_t* red = picture.planes[2] + static_cast<std::size_t>(y / 2) * picture.strides[2];
  return bt709(luma, chroma[x / 2], red[x / 2]);
}

// Every pixel of every row, at widths that are and are not whole blocks of
// the vector code, with rows as long as the width, one pixel longer, and
// rounded up to whole blocks, and the target pre-filled so that a pixel left
// unwritten shows. The gradient's chroma moves by one step per sample so
// that the scaler's chroma interpolation stays inside the tolerance.
TEST(YuvToBgraTests, WritesEveryPixelOfEveryRowAtAnyWidth) {
  constexpr std::uint8_t marker = 0xab;
  const auto triangle = [](int v) { return std::abs(v % 64 - 32) - 16; };
  for (const auto layout : {PictureLayout::planar, PictureLayout::biPlanar}) {
    for (const int width : {1366, 1367, 17, 8, 1920, 2}) {
      for (const int height : {6, 7, 2, 1}) {
        for (const bool gradient : {false, true}) {
          DrawnPicture drawn(width, height, layout);
          for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
              drawn.setLuma(x, y, static_cast<std::uint8_t>(gradient ? 16 + (3 * x + 11 * y) % 220 : 173));
            }
          }
          for (int y = 0; y < (height + 1) / 2; ++y) {
            for (int x = 0; x < (width + 1) / 2; ++x) {
              drawn.setChroma(x, y, static_cast<std::uint8_t>(gradient ? 128 + triangle(x) : 42),
                              static_cast<std::uint8_t>(gradient ? 128 - triangle(y) : 26));
            }
          }
          const DecodedPicture& picture = drawn.flat.picture;

          for (const int stride : {width * 4, width * 4 + 4, (width + 7) / 8 * 32}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " stride " +
                         std::to_string(stride) +
                         (layout == PictureLayout::planar ? " planar" : " bi-planar") +
                         (gradient ? " gradient" : " flat"));
            const std::size_t end = static_cast<std::size_t>(stride) * (height - 1) + std::size_t{4} * width;
            std::vector<std::uint8_t> pixels(end + 64, marker);
            YuvToBgra().convert(picture, pixels.data(), stride);

            for (std::size_t i = end; i < pixels.size(); ++i)
              ASSERT_EQ(pixels[i], marker) << "written at " << i;
            for (int y = 0; y < height; ++y) {
              for (int x = 0; x < width; ++x) {
                const auto expected = expectedColour(picture, x, y);
                const std::uint8_t* pixel =
                    pixels.data() + static_cast<std::size_t>(y) * stride + std::size_t{4} * x;
                for (int channel = 0; channel < 3; ++channel) {
                  ASSERT_LE(std::abs(pixel[channel] - expected[channel]), 3)
                      << "pixel " << x << "," << y << " channel " << channel;
                }
                ASSERT_EQ(pixel[3], 255) << "pixel " << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

TEST(YuvToBgraTests, EmptyPictureOrShortRowsAreRefused) {
  FlatPicture flat(16, 16, PictureLayout::planar, 16, 128, 128);
  std::vector<std::uint8_t> pixels(std::size_t{16} * 16 * 4);
  YuvToBgra converter;
  EXPECT_THROW(converter.convert(DecodedPicture{}), VideoError);
  EXPECT_THROW(converter.convert(flat.picture, pixels.data(), 16 * 4 - 1), VideoError);
}

}  // namespace
}  // namespace velmoria::platform
