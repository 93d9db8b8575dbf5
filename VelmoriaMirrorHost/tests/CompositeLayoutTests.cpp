/*
 * Checks how several remote displays are placed on one shared canvas and how a point on that
 * canvas leads back to a display. A table of display lists goes through make with a limit of 3072,
 * and the resulting canvas size and tiles are compared. The later tests take a finished layout,
 * locate points given as fractions of the canvas, and match it against altered display lists. A
 * refused list gives an empty result, so a layout is asserted before it is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "support/RemoteDisplays.h"

namespace velmoria {
namespace {

constexpr auto& remote = testsupport::remoteDisplay;

struct LayoutCase {
  const char* name;
  std::vector<MirrorRemoteDisplay> displays;
  std::optional<std::int64_t> width, height;  // none: no layout
  std::vector<MirrorRect> pixels;
};

TEST(CompositeLayoutTests, WorkedExamples) {
  // In the case of different sizes, y runs from -200 to 1240, so the desktop spans 4288 by 1440.
  // Fitting the width to 3072 gives a height of 1031.6, floored to 1024. Tile edges are rounded,
  // not tile sizes: the first display's top, 200 * 1024 / 1440, becomes 142 and its bottom, 1317 *
  // 1024 / 1440, becomes 937, hence a height of 795.
  const LayoutCase cases[] = {
      {"two side by side",
       {remote(1, 0, 0, 1920, 1080), remote(2, 1920, 0, 1920, 1080)},
       3072,
       864,
       {{0, 0, 1536, 864}, {1536, 0, 1536, 864}}},
      {"one above the other, not scaled",
       {remote(1, 0, 0, 1920, 1080), remote(2, 0, 1080, 1920, 1080)},
       1920,
       2160,
       {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}}},
      {"three in a row",
       {remote(1, 0, 0, 1920, 1080), remote(2, 1920, 0, 1920, 1080), remote(3, 3840, 0, 1920, 1080)},
       3072,
       576,
       {{0, 0, 1024, 576}, {1024, 0, 1024, 576}, {2048, 0, 1024, 576}}},
      {"different sizes and offsets",
       {remote(1, 0, 0, 1728, 1117), remote(2, 1728, -200, 2560, 1440)},
       3072,
       1024,
       {{0, 142, 1238, 795}, {1238, 0, 1834, 1024}}},
      {"small displays, height floored to 16",
       {remote(1, 0, 0, 800, 600), remote(2, 800, 0, 800, 600)},
       1600,
       592,
       {{0, 0, 800, 592}, {800, 0, 800, 592}}},
      {"mirrored", {remote(1, 0, 0, 1920, 1080), remote(2, 0, 0, 1920, 1080)}, {}, {}, {}},
      {"overlapping by one column",
       {remote(1, 0, 0, 1920, 1080), remote(2, 1919, 0, 1920, 1080)},
       {},
       {},
       {}},
      {"one display", {remote(1, 0, 0, 1920, 1080)}, {}, {}, {}},
      {"second display one pixel or less",
       {remote(1, 0, 0, 30000, 1080), remote(2, 30000, 0, 2, 1080)},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    const auto layout = MirrorCompositeLayout::make(c.displays, 3072);
    // A case without a width expects a refusal; moving on here keeps its empty height from being
    // dereferenced.
    if (!c.width) {
      EXPECT_FALSE(layout) << c.name;
      continue;
    }
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->width, *c.width) << c.name;
    EXPECT_EQ(layout->height, *c.height) << c.name;
    // Stops on a mismatch because the loop below indexes the tiles by the expected count.
    ASSERT_EQ(layout->tiles.size(), c.pixels.size()) << c.name;
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      EXPECT_EQ(layout->tiles[i].pixels, c.pixels[i]) << c.name << " tile " << i;
      EXPECT_EQ(layout->tiles[i].display, c.displays[i].id) << c.name;
      // Points stay in unscaled desktop coordinates, negative origins included.
      EXPECT_EQ(layout->tiles[i].points,
                (MirrorRect{double(c.displays[i].x), double(c.displays[i].y), double(c.displays[i].width),
                            double(c.displays[i].height)}))
          << c.name;
    }
  }
}

TEST(CompositeLayoutTests, TouchingDisplaysAndTinyCanvasesFollowTheSizeRule) {
  // Displays that only touch along an edge are fine; a canvas side of 16 or
  // less becomes 16.
  const auto layout = MirrorCompositeLayout::make({remote(1, 0, 0, 20, 10), remote(2, 20, 0, 20, 10)}, 3072);
  ASSERT_TRUE(layout);
  // The desktop of 40 by 10 needs no scaling, yet 40 floors to 32, which moves the shared edge
  // from 20 to 16.
  EXPECT_EQ(layout->width, 32);
  EXPECT_EQ(layout->height, 16);
  EXPECT_EQ(layout->tiles[0].pixels, (MirrorRect{0, 0, 16, 16}));
  EXPECT_EQ(layout->tiles[1].pixels, (MirrorRect{16, 0, 16, 16}));
}

TEST(CompositeLayoutTests, LocatesPointsOnTheCanvas) {
  const auto sideBySide =
      MirrorCompositeLayout::make({remote(1, 0, 0, 1920, 1080), remote(2, 1920, 0, 1920, 1080)}, 3072);
  ASSERT_TRUE(sideBySide);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // 0.5 * 3072 is 1536, exactly the shared edge, which belongs to the tile starting there.
  auto middle = sideBySide->locate({0.5, 0.5});
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->tile.display, 2u);
  EXPECT_EQ(middle->point, (MirrorPoint{0, 0.5}));

  auto corner = sideBySide->locate({1, 1});
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->tile.display, 2u);
  // Just inside the canvas: the largest doubles below its width and height.
  EXPECT_EQ(corner->point,
            (MirrorPoint{(std::nextafter(3072.0, 0.0) - 1536) / 1536, std::nextafter(864.0, 0.0) / 864}));
  EXPECT_LT(corner->point.x, 1.0);
  EXPECT_LT(corner->point.y, 1.0);

  // A finite point outside the canvas is clamped to its edge, whereas NaN and infinity are
  // refused.
  auto left = sideBySide->locate({-0.2, 0.5});
  ASSERT_TRUE(left);
  EXPECT_EQ(left->tile.display, 1u);
  EXPECT_EQ(left->point, (MirrorPoint{0, 0.5}));

  EXPECT_FALSE(sideBySide->locate({nan, 0.5}));
  EXPECT_FALSE(sideBySide->locate({0.5, std::numeric_limits<double>::infinity()}));

  const auto offset =
      MirrorCompositeLayout::make({remote(1, 0, 0, 1728, 1117), remote(2, 1728, -200, 2560, 1440)}, 3072);
  ASSERT_TRUE(offset);
  // The point is at about (307, 51), while the first tile starts at y 142 and the second at x
  // 1238.
  EXPECT_FALSE(offset->locate({0.1, 0.05}));  // above the smaller display, left of the larger
}

TEST(CompositeLayoutTests, MatchesItsDisplayListUntilADisplayMovesOrChanges) {
  std::vector<MirrorRemoteDisplay> displays{remote(1, 0, 0, 1920, 1080), remote(2, 1920, 0, 1920, 1080)};
  const auto layout = MirrorCompositeLayout::make(displays, 3072);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->matches(displays));

  auto added = displays;
  added.push_back(remote(3, 3840, 0, 1280, 1024));
  // A display appended to the list leaves the existing tiles valid.
  EXPECT_TRUE(layout->matches(added));

  auto moved = displays;
  moved[1].x += 1;
  EXPECT_FALSE(layout->matches(moved));

  auto renamed = displays;
  renamed[0].id = 7;
  EXPECT_FALSE(layout->matches(renamed));

  EXPECT_FALSE(layout->matches({}));
}

}  // namespace
}  // namespace velmoria
