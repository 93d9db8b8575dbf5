// The controller's keyboard path: key strokes as the input view passes them
// on, the local shortcut trigger, named shortcuts, the modifier latch and
// the release of held keys, each checked against the events that reach the
// host.
#include <gtest/gtest.h>

#include <set>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayKeyboard.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"

namespace velmoria {
namespace {

using displaytest::DisplayRig;
using Strings = std::vector<std::string>;

TEST(MirrorDisplayKeyboardTests, StrokesUnderControlShiftCommandBecomeTheHostsShortcuts) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;
    std::uint16_t key;
    Strings press;
    Strings release;
  };
  const Case cases[] = {
      {"an ordinary key", {}, 0, {"+0"}, {"-0"}},
      // Super+H: Shift and Control lifted around the stroke, Super kept.
      {"H", {55, 56, 59}, 4, {"-56", "-59", "+4", "-4", "+56", "+59"}, {}},
      // Up stands for Super+S, the overview.
      {"Up", {55, 56, 59}, 126, {"-56", "-59", "+1", "-1", "+56", "+59"}, {}},
      // Tab stands for Alt+Tab: all three lifted, Alt pressed.
      {"Tab", {55, 56, 59}, 48, {"-55", "-56", "-59", "+58", "+48", "-48", "-58", "+55", "+56", "+59"}, {}},
      // Space stands for Super+A. Right-hand keys count as their modifiers.
      {"Space with right keys", {54, 60, 62}, 49, {"-60", "-62", "+0", "-0", "+60", "+62"}, {}},
      // The trigger needs exactly the three modifiers.
      {"H with Option too", {55, 56, 58, 59}, 4, {"+4"}, {"-4"}},
      {"H with two of three", {55, 56}, 4, {"+4"}, {"-4"}},
      {"another key", {55, 56, 59}, 12, {"+12"}, {"-12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig;
    rig.connect();
    for (const std::uint16_t code : c.held) rig.press(code);
    rig.takeSent();
    rig.press(c.key);
    EXPECT_EQ(rig.takeSent(), c.press);
    rig.release(c.key);
    EXPECT_EQ(rig.takeSent(), c.release);
  }
}

TEST(MirrorDisplayKeyboardTests, ANamedShortcutLeavesTheLeftModifiersTheUserHoldsAlone) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> held;
    Strings sent;
  };
  const Case cases[] = {
      {"nothing held", {}, {"+55", "+4", "-4", "-55"}},
      {"left Command held", {55}, {"+4", "-4"}},
      {"right Command held", {54}, {"+55", "+4", "-4", "-55"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig;
    rig.connect();
    for (const std::uint16_t code : c.held) rig.press(code);
    rig.takeSent();
    rig.display->send(MirrorShortcut::hideApp());
    EXPECT_EQ(rig.takeSent(), c.sent);
  }
}

TEST(MirrorDisplayKeyboardTests, TheLatchPressesOnceAndIsUsedUpByTheNextKey) {
  DisplayRig rig;
  rig.connect();
  rig.display->toggleLatch(MirrorModifier::shift);
  rig.display->toggleLatch(MirrorModifier::command);
  EXPECT_EQ(rig.takeSent(), (Strings{"+56", "+55"}));

  // Released last latched first; a held left key stays down on the host.
  rig.press(56);
  rig.display->releaseLatch();
  EXPECT_EQ(rig.takeSent(), Strings{"-55"});
  EXPECT_TRUE(rig.display->latch()->isEmpty());
  rig.release(56);
  rig.takeSent();

  // The latched modifier's own left key is swallowed; its right key is not.
  rig.display->toggleLatch(MirrorModifier::control);
  rig.takeSent();
  rig.press(59);
  rig.release(59);
  EXPECT_TRUE(rig.takeSent().empty());
  rig.press(62);
  EXPECT_EQ(rig.takeSent(), Strings{"+62"});
  rig.release(62);
  EXPECT_EQ(rig.takeSent(), Strings{"-62"});
  EXPECT_FALSE(rig.display->latch()->isEmpty());

  // An ordinary key's release uses the latch up; the trigger is off meanwhile.
  rig.press(0);
  rig.release(0);
  EXPECT_EQ(rig.takeSent(), (Strings{"+0", "-0", "-59"}));

  // A tap goes under the latch.
  rig.display->toggleLatch(MirrorModifier::option);
  rig.display->tapKey(0);
  EXPECT_EQ(rig.takeSent(), (Strings{"+58", "+0", "-0", "-58"}));
}

TEST(MirrorDisplayKeyboardTests, TheViewRoleSendsNothingAndLeavesTheLatchAlone) {
  DisplayRig rig;
  rig.connect();
  rig.display->toggleLatch(MirrorModifier::shift);
  rig.takeSent();
  rig.display->setMode(MirrorDisplay::InputMode::viewOnly);
  rig.takeSent();

  rig.display->toggleLatch(MirrorModifier::command);
  rig.display->tapKey(0);
  rig.display->send(MirrorShortcut::spotlight());
  rig.press(0);
  rig.release(0);
  EXPECT_TRUE(rig.takeSent().empty());
  // The mode change released the shift latch; the view role changed nothing.
  EXPECT_TRUE(rig.display->latch()->isEmpty());
}

TEST(MirrorDisplayKeyboardTests, HeldKeysAreReleasedOrdinaryKeysFirst) {
  DisplayRig rig;
  rig.connect();
  rig.press(56);
  rig.press(57);
  rig.press(0);
  rig.takeSent();
  rig.display->releaseHeldKeys();
  EXPECT_EQ(rig.takeSent(), (Strings{"-0", "-56", "-57"}));
  EXPECT_TRUE(rig.display->heldKeys().codes.empty());
}

// The keyboard path alone, on a link the test sets: what the role and the
// volume rule allow is read from the link for every event.
struct KeyboardOnLink : MirrorDisplayKeyboard::Link {
  MirrorDisplayRole roleForInput() const override { return role; }
  bool allowsVolume(MirrorVolumeAction action) const override { return allowed.contains(action); }
  void adjustVolumeByKey(MirrorVolumeAction action) override { adjusted.push_back(action); }
  void transmitInput(const MirrorInputEvent& event) override { sent.push_back(displaytest::describe(event)); }

  void press(std::uint16_t code) {
    if (keyboard.heldKeys().insert(code)) keyboard.sendKey(code, true);
  }
  void release(std::uint16_t code) {
    if (keyboard.heldKeys().remove(code)) keyboard.sendKey(code, false);
  }
  Strings takeSent() { return std::exchange(sent, {}); }

  MirrorDisplayRole role = MirrorDisplayRole::control;
  std::set<MirrorVolumeAction> allowed;
  std::vector<MirrorVolumeAction> adjusted;
  Strings sent;
  ObservationRegistrar registrar;
  MirrorDisplayKeyboard keyboard{registrar, *this};
};

TEST(MirrorDisplayKeyboardTests, AVolumeKeyTheHostMayNotActOnIsSwallowedPressAndRelease) {
  using Action = MirrorVolumeAction;
  struct Case {
    const char* name;
    std::set<Action> allowed;
    std::uint16_t key;
    Strings sent;
  };
  // The actions the host's support allows, as the controller reads them.
  const Case cases[] = {
      {"mute without mute support", {Action::decrease, Action::increase}, 74, {}},
      {"volume up without level support", {Action::mute}, 72, {}},
      {"mute allowed", {Action::mute, Action::decrease, Action::increase}, 74, {"+74", "-74"}},
      {"volume down allowed", {Action::decrease, Action::increase}, 73, {"+73", "-73"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardOnLink link;
    link.allowed = c.allowed;
    link.press(c.key);
    link.release(c.key);
    EXPECT_EQ(link.takeSent(), c.sent);
    // The same key pressed and let go by the release of held keys.
    link.press(c.key);
    link.keyboard.releaseHeldKeys();
    EXPECT_EQ(link.takeSent(), c.sent);
  }
}

TEST(MirrorDisplayKeyboardTests, TheRoleIsReadForEveryEventAndAVolumeTapAdjustsInstead) {
  KeyboardOnLink link;
  link.press(56);
  link.role = MirrorDisplayRole::view;
  // Let go on the host's side while the role no longer allows sending.
  link.release(56);
  link.keyboard.toggleLatch(MirrorModifier::shift);
  EXPECT_EQ(link.takeSent(), Strings{"+56"});
  EXPECT_TRUE(link.keyboard.latch()->isEmpty());

  link.role = MirrorDisplayRole::control;
  link.keyboard.tapKey(74);
  link.keyboard.tapKey(0);
  EXPECT_EQ(link.adjusted, std::vector{MirrorVolumeAction::mute});
  EXPECT_EQ(link.takeSent(), (Strings{"+0", "-0"}));

  // Every release forgets what a press left behind, and caps lock is kept
  // until the controller starts a new attempt.
  link.keyboard.setMacCapsLock(true);
  link.press(55);
  link.keyboard.releaseAll();
  EXPECT_EQ(link.takeSent(), (Strings{"+55", "-55"}));
  EXPECT_TRUE(link.keyboard.macCapsLock());
}

}  // namespace
}  // namespace velmoria
