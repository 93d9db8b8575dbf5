#include "VelmoriaPlatform/Capture/CursorImage.h"
#include "VelmoriaPlatform/Capture/PixelScaler.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"

#include <gtest/gtest.h>

namespace velmoria::platform {
namespace {

using testsupport::pixelAt;

void fill(PixelBuffer& buffer, std::uint32_t rgb) {
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) {
      std::uint8_t* p = buffer.row(y) + x * 4;
      p[0] = rgb & 0xff;
      p[1] = (rgb >> 8) & 0xff;
      p[2] = (rgb >> 16) & 0xff;
      p[3] = 0;
    }
  }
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

TEST(CapturePictureTests, CursorIsBlendedPremultipliedAtItsHotSpotAndClipped) {
  auto buffer = PixelBuffer::create(10, 10);
  fill(*buffer, 0x0000ff);
  // Opaque white drawn for a picture whose corner is at (100, 100): the hot
  // spot (1, 1) lands on the picture's (2, 2), so the cursor covers 1..4.
  cursor(102, 102, 0xffffffff).drawInto(*buffer, 100, 100);
  EXPECT_EQ(pixelAt(*buffer, 1, 1), 0xffffffu);
  EXPECT_EQ(pixelAt(*buffer, 4, 4), 0xffffffu);
  EXPECT_EQ(pixelAt(*buffer, 0, 0), 0x0000ffu);
  EXPECT_EQ(pixelAt(*buffer, 5, 5), 0x0000ffu);

  // Half-transparent black (premultiplied: colour 0) halves the blue.
  fill(*buffer, 0x0000ff);
  cursor(1, 1, 0x80000000).drawInto(*buffer, 0, 0);
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*buffer, 0, 0), 0x00007f, 1));

  // Partly off the picture on every side: nothing is written outside.
  fill(*buffer, 0x0000ff);
  cursor(0, 0, 0xffffffff).drawInto(*buffer, 0, 0);
  cursor(10, 10, 0xffffffff).drawInto(*buffer, 0, 0);
  EXPECT_EQ(pixelAt(*buffer, 0, 0), 0xffffffu);
  EXPECT_EQ(pixelAt(*buffer, 9, 9), 0xffffffu);
  EXPECT_EQ(pixelAt(*buffer, 5, 5), 0x0000ffu);
}

TEST(CapturePictureTests, CursorOverlapsOnlyWhereItsPictureMeetsTheArea) {
  const auto c = cursor(102, 102, 0xffffffff);  // covers 101..104
  EXPECT_TRUE(c.overlaps(100, 100, 10, 10));
  EXPECT_TRUE(c.overlaps(104, 104, 10, 10));
  EXPECT_FALSE(c.overlaps(105, 100, 10, 10));
  EXPECT_FALSE(c.overlaps(0, 0, 101, 101));
  EXPECT_TRUE(c.overlaps(0, 0, 102, 102));
}

TEST(CapturePictureTests, ScalerFillsTheOutputSizeKeepingColours) {
  auto source = PixelBuffer::create(64, 48);
  fill(*source, 0x102030);
  for (int y = 0; y < 48; ++y) {
    for (int x = 32; x < 64; ++x) {
      std::uint8_t* p = source->row(y) + x * 4;
      p[0] = 0x00, p[1] = 0xff, p[2] = 0x00;
    }
  }
  PixelScaler shrink(32, 16, 2);
  auto small = shrink.scale(*source);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(), 32);
  EXPECT_EQ(small->height(), 16);
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*small, 4, 8), 0x102030));
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*small, 28, 8), 0x00ff00));

  PixelScaler grow(100, 50, 2);
  auto large = grow.scale(*source);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->width(), 100);
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*large, 10, 25), 0x102030));
  EXPECT_TRUE(testsupport::nearColour(pixelAt(*large, 90, 25), 0x00ff00));
}

}  // namespace
}  // namespace velmoria::platform
