#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "VelmoriaPlatform/Capture/CursorImage.h"
#include "VelmoriaPlatform/Capture/PictureConverter.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"

namespace velmoria::platform {
namespace {

using testsupport::pixelAt;

// One packed pixel value written to every pixel.
void fill(PixelBuffer& buffer, std::uint32_t value) {
  const int bytes = *packedBytesPerPixel(buffer.format());
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      std::memcpy(buffer.row(y) + std::ptrdiff_t{x} * bytes, &value, static_cast<std::size_t>(bytes));
    }
  }
}

std::uint32_t valueAt(const PixelBuffer& buffer, int x, int y) {
  std::uint32_t value = 0;
  std::memcpy(&value, buffer.row(y) + std::ptrdiff_t{x} * *packedBytesPerPixel(buffer.format()),
              static_cast<std::size_t>(*packedBytesPerPixel(buffer.format())));
  return value;
}

CursorImage cursor(std::int32_t x, std::int32_t y, std::uint32_t argb) {
  CursorImage image;
  image.x = x;
  image.y = y;
  image.width = 4;
  image.height = 4;
  image.hotX = 1;
  image.hotY = 1;
  image.pixels.assign(16, argb);
  return image;
}

// In each format: opaque white at the hot spot, clipped at the edges;
// half-transparent black (premultiplied: colour 0) halves each channel; the
// bits of no channel (BGRX's fourth byte, X2RGB10's top two) are kept.
TEST(CapturePictureTests, CursorIsBlendedPremultipliedInEachFormat) {
  struct Case {
    PixelFormat format;
    std::uint32_t blue, white, halfBlue;
  };
  const Case cases[] = {
      {PixelFormat::bgrx, 0xaa0000ff, 0xaaffffff, 0xaa00007f},
      {PixelFormat::xrgb2101010, 0xc00003ff, 0xffffffff, 0xc00001fd},
      {PixelFormat::rgb565, 0x001f, 0xffff, 0x000f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pixelFormatName(c.format)));
    auto buffer = PixelBuffer::create(c.format, 10, 10);
    fill(*buffer, c.blue);
    // Drawn for a picture whose corner is at (100, 100): the hot spot (1, 1)
    // lands on the picture's (2, 2), so the cursor covers 1..4.
    cursor(102, 102, 0xffffffff).drawInto(*buffer, 100, 100);
    EXPECT_EQ(valueAt(*buffer, 1, 1), c.white);
    EXPECT_EQ(valueAt(*buffer, 4, 4), c.white);
    EXPECT_EQ(valueAt(*buffer, 0, 0), c.blue);
    EXPECT_EQ(valueAt(*buffer, 5, 5), c.blue);

    fill(*buffer, c.blue);
    cursor(1, 1, 0x80000000).drawInto(*buffer, 0, 0);
    EXPECT_EQ(valueAt(*buffer, 0, 0), c.halfBlue);

    // Partly off the picture on every side: nothing is written outside.
    fill(*buffer, c.blue);
    cursor(0, 0, 0xffffffff).drawInto(*buffer, 0, 0);
    cursor(10, 10, 0xffffffff).drawInto(*buffer, 0, 0);
    EXPECT_EQ(valueAt(*buffer, 0, 0), c.white);
    EXPECT_EQ(valueAt(*buffer, 9, 9), c.white);
    EXPECT_EQ(valueAt(*buffer, 5, 5), c.blue);
  }
}

TEST(CapturePictureTests, CursorOverlapsOnlyWhereItsPictureMeetsTheArea) {
  const auto c = cursor(102, 102, 0xffffffff);  // covers 101..104
  EXPECT_TRUE(c.overlaps(100, 100, 10, 10));
  EXPECT_TRUE(c.overlaps(104, 104, 10, 10));
  EXPECT_FALSE(c.overlaps(105, 100, 10, 10));
  EXPECT_FALSE(c.overlaps(0, 0, 101, 101));
  EXPECT_TRUE(c.overlaps(0, 0, 102, 102));
}

// BT.709 limited range from full-range RGB, by the book.
struct Yuv {
  double y, u, v;
};
Yuv bt709(double r, double g, double b) {
  const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {16 + 219 * luma / 255, 128 + 224 * (b - luma) / 1.8556 / 255,
          128 + 224 * (r - luma) / 1.5748 / 255};
}

// A solid colour of each source format comes out with the BT.709
// limited-range values, whatever the source's depth. libswscale reads 10-bit
// channels to within two steps, and 5 and 6-bit ones as fractions of 32 and
// 64, so full intensity from a 16-bit screen comes out a few steps short.
TEST(CapturePictureTests, ConversionGivesBt709LimitedRangeFromEveryDepth) {
  struct Colour {
    const char* name;
    double r, g, b;
    std::uint32_t bgrx, xrgb2101010, rgb565;
  };
  const Colour colours[] = {
      {"black", 0, 0, 0, 0x000000, 0x00000000, 0x0000},
      {"white", 255, 255, 255, 0xffffff, 0x3fffffff, 0xffff},
      {"red", 255, 0, 0, 0xff0000, 0x3ff00000, 0xf800},
      {"green", 0, 255, 0, 0x00ff00, 0x000ffc00, 0x07e0},
      {"blue", 0, 0, 255, 0x0000ff, 0x000003ff, 0x001f},
  };
  for (const auto& colour : colours) {
    for (const PixelFormat format : {PixelFormat::bgrx, PixelFormat::xrgb2101010, PixelFormat::rgb565}) {
      SCOPED_TRACE(std::string(colour.name) + " from " + std::string(pixelFormatName(format)));
      auto source = PixelBuffer::create(format, 64, 32);
      fill(*source, format == PixelFormat::bgrx          ? colour.bgrx
                    : format == PixelFormat::xrgb2101010 ? colour.xrgb2101010
                                                         : colour.rgb565);
      PictureConverter converter(64, 32, 2, 1);
      auto frame = converter.convert(*source);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->format(), PixelFormat::yuv420p);
      const Yuv expected = bt709(colour.r, colour.g, colour.b);
      const double tolerance = format == PixelFormat::bgrx          ? 1.0
                               : format == PixelFormat::xrgb2101010 ? 2.0
                                                                    : 5.0;
      EXPECT_NEAR(frame->row(0, 10)[20], expected.y, tolerance);
      EXPECT_NEAR(frame->row(1, 5)[10], expected.u, tolerance);
      EXPECT_NEAR(frame->row(2, 5)[10], expected.v, tolerance);
    }
  }
}

// Each chroma sample belongs to the left column of its pair (and between its
// two rows): on a steep red ramp the samples match the even columns' red, not
// the point between two columns.
TEST(CapturePictureTests, ChromaIsSitedWithTheLeftColumnOfEachPair) {
  auto source = PixelBuffer::create(PixelFormat::bgrx, 16, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x) {
      const std::uint32_t red = static_cast<std::uint32_t>(16 * x) << 16;
      std::memcpy(source->row(y) + std::ptrdiff_t{x} * 4, &red, 4);
    }
  }
  PictureConverter converter(16, 4, 2, 1);
  auto frame = converter.convert(*source);
  ASSERT_NE(frame, nullptr);
  for (int column = 1; column < 7; ++column) {
    const double left = bt709(32.0 * column, 0, 0).v;
    EXPECT_NEAR(frame->row(2, 0)[column], left, 1.0) << "chroma column " << column;
    EXPECT_GT(std::abs(frame->row(2, 0)[column] - bt709(32.0 * column + 16, 0, 0).v), 2.0);
  }
}

// A busy picture, scaled, converted in slices on several threads, is the
// same byte for byte as on one thread.
TEST(CapturePictureTests, SliceThreadsGiveTheSameFrame) {
  auto source = PixelBuffer::create(PixelFormat::bgrx, 1400, 800);
  for (int y = 0; y < source->height(); ++y) {
    for (int x = 0; x < source->width(); ++x) {
      const std::uint32_t value = static_cast<std::uint32_t>((x * 7 + y * 13) ^ (x * y)) & 0xffffff;
      std::memcpy(source->row(y) + std::ptrdiff_t{x} * 4, &value, 4);
    }
  }
  PictureConverter single(1280, 720, 2, 1);
  PictureConverter sliced(1280, 720, 2, 4);
  auto one = single.convert(*source);
  auto many = sliced.convert(*source);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(many, nullptr);
  for (int plane = 0; plane < 3; ++plane) {
    for (int y = 0; y < one->planeHeight(plane); ++y) {
      ASSERT_EQ(std::memcmp(one->row(plane, y), many->row(plane, y),
                            static_cast<std::size_t>(one->planeWidth(plane))),
                0)
          << "plane " << plane << " row " << y;
    }
  }
}

TEST(CapturePictureTests, ConverterScalesToFillItsSizeAndTakesOnlyPackedPictures) {
  auto source = PixelBuffer::create(PixelFormat::bgrx, 64, 48);
  fill(*source, 0x102030);
  for (int y = 0; y < 48; ++y) {
    for (int x = 32; x < 64; ++x) std::memcpy(source->row(y) + std::ptrdiff_t{x} * 4, "\x00\xff\x00\x00", 4);
  }
  PictureConverter shrink(32, 16, 2);
  auto small = shrink.convert(*source);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(), 32);
  EXPECT_EQ(small->height(), 16);
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*small, 4, 8), 0x102030));
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*small, 28, 8), 0x00ff00));

  PictureConverter grow(100, 50, 2);
  auto large = grow.convert(*source);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->width(), 100);
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*large, 10, 25), 0x102030));
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*large, 90, 25), 0x00ff00));

  EXPECT_EQ(grow.convert(*large), nullptr);
}

}  // namespace
}  // namespace velmoria::platform
