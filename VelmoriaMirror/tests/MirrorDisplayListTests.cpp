/*
 * Settles when a display list counts as well formed and what makes two lists equal. A well-formed
 * list has one to eight displays with distinct nonzero ids and nonzero sizes, and its current id
 * names one of them. Names, positions and the two flags play no part in that, yet equality does
 * take names, flags and order into account.
 */
#include "VelmoriaMirror/Display/MirrorDisplayList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmoria {
namespace {

// The name carries the id, so displays built with different ids differ in two fields.
MirrorRemoteDisplay display(std::uint32_t id, std::uint32_t width = 1920, std::uint32_t height = 1080) {
  return {id, 0, 0, width, height, false, false, "Display " + std::to_string(id)};
}

// Ids run from 1 to count, which keeps them nonzero and distinct. That leaves the number of
// displays as the one thing that separates listOf(8), accepted, from listOf(9), refused.
MirrorDisplayList listOf(std::uint32_t count) {
  MirrorDisplayList list;
  for (std::uint32_t id = 1; id <= count; ++id) list.displays.push_back(display(id));
  list.current = 1;
  return list;
}

TEST(MirrorDisplayList, WellFormedRules) {
  struct Case {
    const char* name;
    std::function<MirrorDisplayList()> make;
    bool wellFormed;
  };
  const std::vector<Case> cases = {
      {"one display 7 of 1x1",
       [] {
         return MirrorDisplayList{7, {display(7, 1, 1)}, false, false};
       },
       true},
      {"eight displays", [] { return listOf(8); }, true},
      {"nine displays", [] { return listOf(9); }, false},
      {"no displays",
       [] {
         return MirrorDisplayList{0, {}, false, false};
       },
       false},
      {"no displays, current 1",
       [] {
         return MirrorDisplayList{1, {}, true, false};
       },
       false},
      {"id 0 that is also current",
       [] {
         // Current matches the listed id here, so the refusal comes from the zero id and not from
         // a missing current display.
         return MirrorDisplayList{0, {display(0)}, false, false};
       },
       false},
      {"id 0 beside a valid current",
       [] {
         return MirrorDisplayList{1, {display(1), display(0)}, false, false};
       },
       false},
      {"same id twice, all else different",
       [] {
         // Shares nothing with display(3) but the id, which shows that ids alone decide what a
         // duplicate is.
         MirrorRemoteDisplay other{3, -1440, 200, 1440, 900, true, true, "Built-in"};
         return MirrorDisplayList{3, {display(3), other}, true, false};
       },
       false},
      {"current names no listed display",
       [] {
         return MirrorDisplayList{9, {display(1), display(2)}, false, false};
       },
       false},
      {"current 0",
       [] {
         return MirrorDisplayList{0, {display(1)}, false, false};
       },
       false},
      {"zero width",
       [] {
         return MirrorDisplayList{1, {display(1), display(2, 0, 1080)}, false, false};
       },
       false},
      {"zero height",
       [] {
         return MirrorDisplayList{2, {display(1), display(2, 1920, 0)}, false, false};
       },
       false},
      {"showing all without being able to",
       [] {
         // The flags contradict each other, and the list still counts as well formed: they are not
         // checked against one another.
         return MirrorDisplayList{1, {display(1)}, false, true};
       },
       true},
      {"names, positions and overlaps are free",
       [] {
         // Both displays start at the same negative position. The largest id, the largest height,
         // an empty name and a 300-character name all have to pass.
         MirrorRemoteDisplay a{0xFFFFFFFF, -100000, -5, 1, 0xFFFFFFFF, false, false, ""};
         MirrorRemoteDisplay b{2, -100000, -5, 1, 1, true, true, std::string(300, 'x')};
         return MirrorDisplayList{2, {a, b}, true, true};
       },
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.make().isWellFormed(), c.wellFormed) << c.name;
  }
}

TEST(MirrorDisplayList, EqualityKeepsDisplayOrder) {
  const MirrorDisplayList list{1, {display(1), display(2)}, true, false};
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(list, (MirrorDisplayList{1, {display(1), display(2)}, true, false}));
  EXPECT_NE(list, (MirrorDisplayList{1, {display(2), display(1)}, true, false}));
  EXPECT_NE(list, (MirrorDisplayList{1, {display(1), display(2)}, true, true}));
  MirrorDisplayList renamed = list;
  // One trailing space is enough to make the lists differ, so names are compared exactly, without
  // trimming.
  renamed.displays[1].name = "Display 2 ";
  EXPECT_NE(list, renamed);
}

}  // namespace
}  // namespace velmoria
