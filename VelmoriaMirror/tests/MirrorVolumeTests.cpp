/*
 * Fixes the rules for remote volume control: which actions a set of support bits permits, how a
 * level is limited when stored, and how key codes and raw bytes turn into actions. The three types
 * are tested side by side, and only the support check takes an action as its input. Key codes and
 * raw values are separate numberings of the same actions, and both conversions give nullopt for a
 * number they do not know.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"

namespace velmoria {
namespace {

// Two bits are needed for an action: allowed, and the one for its capability. level covers both
// decrease and increase, so raw value 5 (level and allowed) permits those two but not mute.
TEST(MirrorVolumeSupport, AllowsNeedsAllowedAndTheActionsOwnCapability) {
  using S = MirrorVolumeSupport;
  struct Case {
    MirrorVolumeSupport support;
    bool mute, decrease, increase;
  };
  const Case cases[] = {
      {S{}, false, false, false},
      {S{S::level}, false, false, false},
      {S{S::mute}, false, false, false},
      {S{S::level, S::mute}, false, false, false},
      {S{S::allowed}, false, false, false},
      {S{S::level, S::allowed}, false, true, true},
      {S{S::mute, S::allowed}, true, false, false},
      {S{S::level, S::mute, S::allowed}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << int(c.support.rawValue));
    EXPECT_EQ(c.support.allows(MirrorVolumeAction::mute), c.mute);
    EXPECT_EQ(c.support.allows(MirrorVolumeAction::decrease), c.decrease);
    EXPECT_EQ(c.support.allows(MirrorVolumeAction::increase), c.increase);
  }
}

TEST(MirrorVolumeSupport, ListedOptionsAreOred) {
  EXPECT_EQ((MirrorVolumeSupport{MirrorVolumeSupport::level, MirrorVolumeSupport::allowed}).rawValue, 5);
  // A repeated option gives 2, where adding would give 4.
  EXPECT_EQ((MirrorVolumeSupport{MirrorVolumeSupport::mute, MirrorVolumeSupport::mute}).rawValue, 2);
  EXPECT_EQ(MirrorVolumeSupport(7),
            (MirrorVolumeSupport{MirrorVolumeSupport::level, MirrorVolumeSupport::mute,
                                 MirrorVolumeSupport::allowed}));
  MirrorVolumeSupport support{MirrorVolumeSupport::level, MirrorVolumeSupport::allowed};
  // Removing one option must leave the other bits as they were.
  support.remove(MirrorVolumeSupport::allowed);
  EXPECT_FALSE(support.contains(MirrorVolumeSupport::allowed));
  EXPECT_TRUE(support.contains(MirrorVolumeSupport::level));
}

TEST(MirrorVolumeState, LevelIsCutTo100AndAbsentLevelStaysAbsent) {
  struct Case {
    std::optional<std::uint8_t> given, stored;
  };
  const Case cases[] = {
      {0, 0}, {42, 42}, {100, 100}, {101, 100}, {150, 100}, {255, 100}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    // Run with both flags, since limiting the level must not touch muted.
    for (const bool muted : {false, true}) {
      const MirrorVolumeState state(c.given, muted);
      EXPECT_EQ(state.level, c.stored);
      EXPECT_EQ(state.muted, muted);
    }
  }
  // The cut happens on construction, so 150 and 100 become the same state and compare equal.
  EXPECT_EQ(MirrorVolumeState(150, false), MirrorVolumeState(100, false));
}

TEST(MirrorVolumeAction, KeyCodesAndRawValues) {
  const std::array expectedOrder{MirrorVolumeAction::mute, MirrorVolumeAction::decrease,
                                 MirrorVolumeAction::increase};
  // This order is also that of the raw values 0, 1 and 2, and the last loop uses a raw value as an
  // index into it.
  EXPECT_EQ(allCases<MirrorVolumeAction>(), expectedOrder);

  struct Case {
    std::uint16_t keyCode;
    std::optional<MirrorVolumeAction> action;
  };
  const Case cases[] = {
      {74, MirrorVolumeAction::mute},
      {73, MirrorVolumeAction::decrease},
      {72, MirrorVolumeAction::increase},
      {75, std::nullopt},
      {71, std::nullopt},
      {0, std::nullopt},
      {256 + 74, std::nullopt},  // a code is not matched by its low byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key code " << c.keyCode);
    EXPECT_EQ(volumeActionForKeyCode(c.keyCode), c.action);
    if (c.action) {
      EXPECT_EQ(mediaKeyCode(*c.action), c.keyCode);
    }
  }

  // Covers all 256 byte values. The counter is an int because an 8-bit one would wrap from 255 to
  // 0 and never end the loop.
  for (int raw = 0; raw <= 255; ++raw) {
    const auto action = fromRaw<MirrorVolumeAction>(static_cast<std::uint8_t>(raw));
    EXPECT_EQ(action.has_value(), raw <= 2) << "raw " << raw;
    if (action) {
      EXPECT_EQ(*action, expectedOrder[static_cast<std::size_t>(raw)]);
    }
  }
}

}  // namespace
}  // namespace velmoria
