/*
 * Checks how a list of monitors becomes a list of displays: identifiers, the main display, mirrors
 * and built-in panels. The monitors are built by hand in a helper and passed straight to the
 * functions under test, so no X server is needed. Results are compared by index, as displays come
 * back in the order of the monitors given.
 */
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"

#include <gtest/gtest.h>

namespace velmoria::platform {
namespace {

CaptureMonitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                       bool primary = false, std::vector<std::string> outputs = {}) {
  CaptureMonitor m;
  // Names of equal length share an atom: A and B both get 101, LEFT gets 104. The length is read
  // before the name is moved from on the next line.
  m.atom = 100 + static_cast<std::uint32_t>(name.size());
  m.name = std::move(name);
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.isPrimary = primary;
  m.outputNames = std::move(outputs);
  return m;
}

TEST(CaptureDisplaysTests, IdentifiersComeFromNamesAndAreNeverZero) {
  EXPECT_EQ(captureDisplayIdentifier(""), 2166136261u);
  EXPECT_EQ(captureDisplayIdentifier("a"), 0xe40c292cu);
  EXPECT_NE(captureDisplayIdentifier("LEFT"), captureDisplayIdentifier("RIGHT"));
  const auto first =
      describeMonitors({monitor("LEFT", 0, 0, 960, 1080), monitor("RIGHT", 960, 0, 960, 1080)});
  // Order, position and the width of RIGHT all change, so identifiers match only if they depend on
  // none of these.
  const auto again =
      describeMonitors({monitor("RIGHT", 0, 0, 1920, 1080), monitor("LEFT", 1920, 0, 960, 1080)});
  EXPECT_EQ(first[0].id, again[1].id);
  EXPECT_EQ(first[1].id, again[0].id);
}

TEST(CaptureDisplaysTests, MainDisplayIsThePrimaryElseTheOneAtTheOriginElseTheFirst) {
  struct Case {
    const char* what;
    std::vector<CaptureMonitor> monitors;
    std::size_t main;
  };
  // In the case with the origin inside, B spans -400 to 400 by -300 to 300, so it holds (0, 0)
  // though no corner lies there.
  const Case cases[] = {
      {"primary wins", {monitor("A", 0, 0, 800, 600), monitor("B", 800, 0, 800, 600, true)}, 1},
      {"first primary", {monitor("A", 0, 0, 800, 600, true), monitor("B", 800, 0, 800, 600, true)}, 0},
      {"origin", {monitor("A", 800, 0, 800, 600), monitor("B", 0, 0, 800, 600)}, 1},
      {"origin inside", {monitor("A", 800, 0, 800, 600), monitor("B", -400, -300, 800, 600)}, 1},
      {"first", {monitor("A", 800, 0, 800, 600), monitor("B", 1600, 0, 800, 600)}, 0},
  };
  for (const auto& c : cases) {
    const auto displays = describeMonitors(c.monitors);
    for (std::size_t i = 0; i < displays.size(); ++i)
      EXPECT_EQ(displays[i].isMain, i == c.main) << c.what << " " << i;
  }
  EXPECT_TRUE(describeMonitors({}).empty());
}

TEST(CaptureDisplaysTests, DescribesRectanglesNamesPanelsAndMirrors) {
  const auto displays = describeMonitors({
      monitor("HDMI-1", 1920, 0, 1920, 1080, false, {"HDMI-1"}),
      monitor("eDP-1", 0, 0, 1920, 1080, true, {"eDP-1"}),
      monitor("DP-2", 0, 0, 1920, 1080, false, {"DP-2"}),     // clone of the main display
      monitor("DP-3", 1920, 0, 1920, 1080, false, {"DP-3"}),  // clone of HDMI-1
      monitor("virtual", -800, 200, 800, 600),
  });
  ASSERT_EQ(displays.size(), 5u);
  EXPECT_EQ(displays[0].name, "HDMI-1");
  EXPECT_EQ(displays[0].x, 1920);
  EXPECT_EQ(displays[0].width, 1920u);
  EXPECT_FALSE(displays[0].isBuiltIn);
  EXPECT_EQ(displays[0].mirrors, 0u);
  EXPECT_TRUE(displays[1].isBuiltIn);
  EXPECT_TRUE(displays[1].isMain);
  EXPECT_EQ(displays[1].mirrors, 0u);
  // The clone names the display it repeats, while that one keeps 0, so mirroring points one way.
  EXPECT_EQ(displays[2].mirrors, displays[1].id);
  EXPECT_EQ(displays[3].mirrors, displays[0].id);
  EXPECT_EQ(displays[4].y, 200);
  EXPECT_EQ(displays[4].mirrors, 0u);
}

TEST(CaptureDisplaysTests, BuiltInPanelsAreKnownByTheirOutputNames) {
  for (const char* name : {"eDP-1", "EDP1", "LVDS-1", "lvds", "DSI-1"})
    EXPECT_TRUE(isBuiltInOutputName(name)) << name;
  // DP-1 is refused although eDP-1 contains it, so the leading letter counts.
  for (const char* name : {"HDMI-1", "DP-1", "screen", "VGA-1", ""})
    EXPECT_FALSE(isBuiltInOutputName(name)) << name;
}

TEST(CaptureDisplaysTests, ASecondNameWithTheSameIdentifierFallsBackToItsAtom) {
  auto a = monitor("A", 0, 0, 10, 10);
  auto b = a;  // same name cannot happen on one server, but the same hash can
  b.atom = 77;
  // Moved beside the first, so the two rectangles differ and the pair is no mirror. The atom 77
  // also differs from the 101 that the helper gave the first.
  b.x = 10;
  const auto displays = describeMonitors({a, b});
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[1].id, 77u);
}

}  // namespace
}  // namespace velmoria::platform
