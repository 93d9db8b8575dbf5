/*
 * Checks how a macOS key event, read together with the codes already held and the Caps Lock state,
 * turns into an ordered list of key strokes. modifierStrokes is tested alone first: it compares
 * the event's flags with the held codes and gives the presses and releases that close the gap. The
 * strokes tests then add the Caps Lock tap and the key itself after those modifier strokes. The
 * functions take their state as arguments, so the last test supplies a small keyboard that keeps
 * the held codes and the Caps Lock state between events and feeds them back in.
 */
#include "VelmoriaMirror/Keys/MirrorMacKeyInput.h"

#include <gtest/gtest.h>

#include <string>

#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"

namespace velmoria {
namespace {

using MirrorMacKeyInput::Kind;
using MirrorMacKeyInput::Stroke;
namespace F = MirrorEventFlags;

// Strokes as "56↓ 0↑".
std::string describe(const std::vector<Stroke>& strokes) {
  std::string text;
  for (const Stroke& stroke : strokes) {
    // The space goes in before each stroke but the first, so an empty list gives "", which is what
    // the cases expecting no stroke compare with.
    if (!text.empty()) text += ' ';
    text += std::to_string(stroke.code) + (stroke.down ? "↓" : "↑");
  }
  return text;
}

// The values are written out as numbers so that a changed constant fails here first. The flags are
// five neighbouring single bits, which lets the cases below join them with |.
TEST(MirrorMacKeyInput, Constants) {
  EXPECT_EQ(MirrorMacKeyInput::functionKey, 63);
  EXPECT_EQ(MirrorMacKeyInput::capsLockFlag, 0x10000u);
  EXPECT_EQ(F::capsLock, 0x10000u);
  EXPECT_EQ(F::shift, 0x20000u);
  EXPECT_EQ(F::control, 0x40000u);
  EXPECT_EQ(F::option, 0x80000u);
  EXPECT_EQ(F::command, 0x100000u);
}

// The result depends on the difference between flags and held, not on the flags alone: Shift
// already held as 56 and still flagged gives no stroke for it.
TEST(MirrorMacKeyInput, ModifierStrokesFollowTheSideSpecificFlags) {
  struct Case {
    const char* what;
    std::uint64_t flags;
    std::vector<std::uint16_t> held;
    std::string strokes;
  };
  // In "side swapped within one event" 56 is held while the flags name only the right side, so 56
  // is released before 60 is pressed. Releases follow the order of the held list ({62, 54} gives
  // 62 then 54), while presses follow the fixed group order Control, Option, Shift, Command,
  // whatever order the flags are joined in.
  const Case cases[] = {
      {"left Shift pressed", F::shift | F::leftShift, {}, "56↓"},
      {"left Shift released", 0, {56}, "56↑"},
      {"right Shift added", F::shift | F::leftShift | F::rightShift, {56}, "60↓"},
      {"left Shift let go, right still down", F::shift | F::rightShift, {56, 60}, "56↑"},
      {"side swapped within one event", F::shift | F::rightShift, {56}, "56↑ 60↓"},
      {"left Control", F::control | F::leftControl, {}, "59↓"},
      {"right Control", F::control | F::rightControl, {}, "62↓"},
      {"left Option", F::option | F::leftOption, {}, "58↓"},
      {"right Option", F::option | F::rightOption, {}, "61↓"},
      {"left Command", F::command | F::leftCommand, {}, "55↓"},
      {"right Command", F::command | F::rightCommand, {}, "54↓"},
      {"groups pressed in table order",
       F::command | F::rightCommand | F::shift | F::leftShift | F::control | F::leftControl | F::option |
           F::rightOption,
       {},
       "59↓ 61↓ 56↓ 54↓"},
      {"releases in held order before presses", F::option | F::leftOption, {62, 54}, "62↑ 54↑ 58↓"},
      {"group bit without side keeps the held key", F::shift, {60}, ""},
      {"group bit without side presses the left key", F::shift, {}, "56↓"},
      {"group bit without side, both held", F::command, {54, 55}, "55↑"},
      {"a device bit alone counts", F::leftControl, {}, "59↓"},
      {"Caps Lock is never released here", 0, {57, 59}, "59↑"},
      {"Caps Lock flag presses nothing here", F::capsLock, {}, ""},
      {"unrelated held codes are left alone", 0, {0, 63}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(MirrorMacKeyInput::modifierStrokes(c.flags, c.held)), c.strokes) << c.what;
  }
}

TEST(MirrorMacKeyInput, StrokesForLocalEvents) {
  struct Case {
    const char* what;
    Kind kind;
    std::uint16_t code;
    bool isRepeat;
    std::uint64_t flags;
    std::vector<std::uint16_t> held;
    // Caps Lock state before the event. A tap is due when it differs from the Caps Lock bit in
    // flags, in either direction.
    bool capsLock;
    std::string strokes;
  };
  const std::uint64_t leftShift = F::shift | F::leftShift;
  const std::uint64_t leftCommand = F::command | F::leftCommand;
  // The last case shows the full order. With 59 held, the flags name Caps Lock and left Command,
  // so 59 goes up, 55 goes down, 57 is tapped because capsLock is still false, and 12 goes down
  // last, when the modifiers it depends on are already in place. A repeat drops only the key's own
  // stroke; the modifier comparison still runs.
  const Case cases[] = {
      {"left Shift down", Kind::flagsChanged, 56, false, leftShift, {}, false, "56↓"},
      {"left Shift up", Kind::flagsChanged, 56, false, 0, {56}, false, "56↑"},
      {"right Shift joins", Kind::flagsChanged, 60, false, leftShift | F::rightShift, {56}, false, "60↓"},
      {"key down under Command", Kind::down, 0, false, leftCommand, {55}, false, "0↓"},
      {"repeat gives nothing", Kind::down, 0, true, leftCommand, {55}, false, ""},
      {"key up", Kind::up, 0, false, leftCommand, {55}, false, "0↑"},
      {"a repeat still syncs modifiers", Kind::down, 0, true, 0, {55}, false, "55↑"},
      {"stale modifier released before the key", Kind::down, 0, false, 0, {59}, false, "59↑ 0↓"},
      {"Caps Lock turned on", Kind::flagsChanged, 57, false, F::capsLock, {}, false, "57↓ 57↑"},
      {"Caps Lock key-up, flag still set", Kind::up, 57, false, F::capsLock, {}, true, ""},
      {"Caps Lock turned off", Kind::flagsChanged, 57, false, 0, {}, true, "57↓ 57↑"},
      {"Caps Lock out of step on a key", Kind::down, 0, false, F::capsLock, {}, false, "57↓ 57↑ 0↓"},
      {"Function down", Kind::down, 63, false, 0, {}, false, ""},
      {"Function up", Kind::up, 63, false, 0, {}, false, ""},
      {"modifier code as key-down", Kind::down, 56, false, leftShift, {}, false, "56↓"},
      {"modifier code as key-up", Kind::up, 61, false, 0, {61}, false, "61↑"},
      {"flags-changed of an ordinary code", Kind::flagsChanged, 0, false, 0, {}, false, ""},
      {"modifiers, Caps Lock, then the key",
       Kind::down,
       12,
       false,
       F::capsLock | leftCommand,
       {59},
       false,
       "59↑ 55↓ 57↓ 57↑ 12↓"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(MirrorMacKeyInput::strokes(c.kind, c.code, c.isRepeat, c.flags, c.held, c.capsLock)),
              c.strokes)
        << c.what;
  }
}

// Plays local events through strokes and held-key bookkeeping the way the
// viewer does, returning what reaches the host.
class LocalKeyboard {
 public:
  std::string event(Kind kind, std::uint16_t code, std::uint64_t flags, bool isRepeat = false) {
    std::vector<Stroke> sent;
    // The strokes are worked out once, from the state before the event. Changes to held and
    // capsLock inside the loop therefore affect the next event and not this one.
    for (const Stroke& stroke :
         MirrorMacKeyInput::strokes(kind, code, isRepeat, flags, held.sortedCodes(), capsLock)) {
      // A stroke counts as sent only when the held set reports true for it, so bookkeeping that
      // disagreed with strokes would show up as text missing from the result.
      if (stroke.down ? held.insert(stroke.code) : held.remove(stroke.code)) {
        // The state flips on the press half alone. A tap is 57↓ 57↑, and flipping on both halves
        // would leave capsLock where it started.
        if (stroke.down && stroke.code == 57) capsLock = !capsLock;
        sent.push_back(stroke);
      }
    }
    return describe(sent);
  }

  MirrorHeldKeys held;
  bool capsLock = false;
};

// The steps build on one another and cannot be reordered: each expected text relies on what the
// earlier events left in held and capsLock.
TEST(MirrorMacKeyInput, ViewerSessionEndsHoldingNothing) {
  LocalKeyboard keyboard;
  const std::uint64_t bothShifts = F::shift | F::leftShift | F::rightShift;
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 56, F::shift | F::leftShift), "56↓");
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 60, bothShifts), "60↓");
  EXPECT_EQ(keyboard.event(Kind::down, 0, bothShifts), "0↓");
  EXPECT_EQ(keyboard.event(Kind::down, 0, bothShifts, true), "");
  EXPECT_EQ(keyboard.event(Kind::up, 0, bothShifts), "0↑");
  // The general Shift bit is still set here because the right key is down. The side bits are what
  // tell that 56 was the key let go.
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 56, F::shift | F::rightShift), "56↑");
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 60, 0), "60↑");
  EXPECT_TRUE(keyboard.held.codes.empty());

  // Caps Lock is tapped on the host whenever the local state changes.
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 57, F::capsLock), "57↓ 57↑");
  EXPECT_TRUE(keyboard.capsLock);
  // capsLock became true with the tap above and the flag is still set, so the two agree and the
  // key-up adds no second tap.
  EXPECT_EQ(keyboard.event(Kind::up, 57, F::capsLock), "");
  EXPECT_EQ(keyboard.event(Kind::flagsChanged, 57, 0), "57↓ 57↑");
  EXPECT_FALSE(keyboard.capsLock);
  EXPECT_TRUE(keyboard.held.codes.empty());
}

}  // namespace
}  // namespace velmoria
