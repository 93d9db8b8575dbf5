/*
 * Covers a set of held key codes that reports through insert and remove whether it changed, and
 * that can list its codes in two ways. One listing keeps just the modifiers; the other holds every
 * code in the order for releasing them.
 */
#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"

#include <gtest/gtest.h>

namespace velmoria {
namespace {

TEST(MirrorHeldKeys, InsertAndRemoveReportWhetherTheSetChanged) {
  MirrorHeldKeys held;
  EXPECT_TRUE(held.insert(0));
  EXPECT_TRUE(held.insert(56));
  EXPECT_FALSE(held.insert(0));
  EXPECT_TRUE(held.contains(0));
  EXPECT_EQ(held.codes, (std::set<std::uint16_t>{0, 56}));

  EXPECT_TRUE(held.remove(0));
  EXPECT_FALSE(held.remove(0));
  // Removing a code that was never inserted is harmless and reports no change.
  EXPECT_FALSE(held.remove(38));
  EXPECT_FALSE(held.contains(0));
  EXPECT_EQ(held.codes, (std::set<std::uint16_t>{56}));
}

TEST(MirrorHeldKeys, EqualityIgnoresInsertionOrder) {
  MirrorHeldKeys first;
  MirrorHeldKeys second;
  for (const std::uint16_t code : {56, 0, 38}) first.insert(code);
  for (const std::uint16_t code : {38, 56, 0}) second.insert(code);
  EXPECT_EQ(first, second);
  second.remove(0);
  EXPECT_NE(first, second);
}

TEST(MirrorHeldKeys, SortedCodesAndReleaseOrder) {
  // From {0, 56, 57, 38}, sortedCodes keeps 56 alone, while releaseOrder gives 0, 38, then 56, 57.
  // Each group ascends by itself, so 126 can come before 54.
  struct Case {
    std::set<std::uint16_t> codes;
    std::vector<std::uint16_t> sortedCodes;
    std::vector<std::uint16_t> releaseOrder;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{0, 56, 57, 38}, {56}, {0, 38, 56, 57}},
      // Function (63) is an ordinary key here; Caps Lock is released with the
      // modifiers but is not one of them.
      {{126, 54, 0, 62, 57, 63}, {54, 62}, {0, 63, 126, 54, 57, 62}},
      {{62, 61, 60, 59, 58, 57, 56, 55, 54},
       {54, 55, 56, 58, 59, 60, 61, 62},
       {54, 55, 56, 57, 58, 59, 60, 61, 62}},
      {{53, 12, 4}, {}, {4, 12, 53}},
  };
  for (const Case& c : cases) {
    const MirrorHeldKeys held{c.codes};
    EXPECT_EQ(held.sortedCodes(), c.sortedCodes);
    EXPECT_EQ(held.releaseOrder(), c.releaseOrder);
  }
}

}  // namespace
}  // namespace velmoria
