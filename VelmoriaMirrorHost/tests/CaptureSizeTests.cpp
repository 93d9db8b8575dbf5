/*
 * Checks the pixel sizes chosen for captures: whole captures are limited on their long edge and
 * cut down to multiples of 16, while tiles of a composition are only made even.
 */
#include <gtest/gtest.h>

#include <optional>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureSize.h"

namespace velmoria {
namespace {

TEST(CaptureSizeTests, CapturePixelSizes) {
  struct Case {
    double width, height, scale;
    std::optional<std::int64_t> maxLongEdge;
    MirrorPixelSize expected;
  };
  // 1728x1117 at scale 2 is 3456x2234; limiting the width to 3072 gives a height of about 1985.8,
  // cut to 1984. The minimum side is 16: 100x50 limited to 20 becomes 20x10, then 16x16.
  const Case cases[] = {
      {1728, 1117, 2, 3072, {3072, 1984}},  // a laptop panel at scale 2
      {3456, 2234, 1, 3072, {3072, 1984}},
      {3456, 2234, 1, 2560, {2560, 1648}},
      {5120, 2880, 1, 5120, {5120, 2880}},  // exactly at the limit: unchanged
      {1920, 1080, 1, std::nullopt, {1920, 1072}},
      {1920, 1080, 1, 3072, {1920, 1072}},  // never scaled up
      {1080, 1920, 1, 960, {528, 960}},     // portrait: the height is the long edge
      {10, 10, 1, std::nullopt, {16, 16}},
      {31, 20, 1, std::nullopt, {16, 16}},
      {32, 33, 1, std::nullopt, {32, 32}},
      {47.9, 16.5, 1, std::nullopt, {32, 16}},
      {100, 50, 1, 20, {16, 16}},
      {0, 0, 1, std::nullopt, {16, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capturePixelSize(c.width, c.height, c.scale, c.maxLongEdge), c.expected)
        << c.width << "x" << c.height << " scale " << c.scale << " max " << c.maxLongEdge.value_or(-1);
  }
}

TEST(CaptureSizeTests, CaptureSidesAndTileSizes) {
  EXPECT_EQ(captureSide(16.99), 16);
  EXPECT_EQ(captureSide(17), 16);
  EXPECT_EQ(captureSide(31.9), 16);
  // 2234 is cut to 139 times 16.
  EXPECT_EQ(captureSide(1117.0 * 2), 2224);
  EXPECT_EQ(captureSide(-5), 16);

  struct Case {
    double width, height;
    MirrorPixelSize expected;
  };
  // Unlike captureSide(), an odd side goes up: 1023.2 becomes 1023, then 1024, whereas 1834.7
  // stays at 1834.
  const Case tiles[] = {
      {1279, 719, {1280, 720}}, {1536, 864, {1536, 864}},
      {1238, 795, {1238, 796}}, {1834.7, 1023.2, {1834, 1024}},  // truncated first, then made even
      {2, 3, {2, 4}},
  };
  for (const auto& c : tiles) {
    // The origin is not zero, to show that it has no effect on the size.
    EXPECT_EQ(tilePixelSize(MirrorRect{10, 20, c.width, c.height}), c.expected) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace velmoria
