/*
 * Checks a latch that keeps modifier keys pressed until the next key or text has been sent. toggle
 * adds or removes a modifier and gives the matching press or release; tap and typing send their
 * input and then release what is latched, last latched first, leaving the latch empty. Text typed
 * under a latch is split into characters and sent as key strokes where a character has one, and as
 * text events where it has none.
 */
#include "VelmoriaMirror/Keys/MirrorModifierLatch.h"

#include <gtest/gtest.h>

#include <string>

#include "VelmoriaMirror/tests/support/InputEventText.h"

namespace velmoria {
namespace {

using testsupport::describe;
using M = MirrorModifier;

// Builds a latch by toggling in list order and drops the press events, so they do not appear in
// the expected texts below. Naming a modifier twice would unlatch it again.
MirrorModifierLatch latching(std::initializer_list<M> modifiers) {
  MirrorModifierLatch latch;
  for (const M modifier : modifiers) latch.toggle(modifier);
  return latch;
}

TEST(MirrorModifierLatch, TogglePressesAndUnlatchingReleases) {
  MirrorModifierLatch latch;
  EXPECT_TRUE(latch.isEmpty());
  EXPECT_EQ(describe(latch.toggle(M::shift)), "56↓");
  EXPECT_FALSE(latch.isEmpty());
  EXPECT_EQ(describe(latch.toggle(M::command)), "55↓");
  // The vector keeps latching order, which release later walks backwards.
  EXPECT_EQ(latch.latched, (std::vector{M::shift, M::command}));
  EXPECT_EQ(describe(latch.toggle(M::shift)), "56↑");
  EXPECT_EQ(latch.latched, (std::vector{M::command}));
  EXPECT_EQ(describe(latch.toggle(M::command)), "55↑");
  EXPECT_TRUE(latch.isEmpty());
  EXPECT_EQ(latch, MirrorModifierLatch{});
}

TEST(MirrorModifierLatch, ReleaseLetsGoInReverseLatchingOrder) {
  MirrorModifierLatch latch = latching({M::control, M::option});
  // Control (59) was latched before Option (58), so 58 goes up first. The second release below
  // finds an empty latch and gives no events.
  EXPECT_EQ(describe(latch.release()), "58↑ 59↑");
  EXPECT_TRUE(latch.isEmpty());
  EXPECT_EQ(describe(latch.release()), "");
}

TEST(MirrorModifierLatch, TapPressesTheKeyThenReleases) {
  MirrorModifierLatch latch = latching({M::command, M::option});
  EXPECT_EQ(describe(latch.tap(12)), "12↓ 12↑ 58↑ 55↑");
  EXPECT_TRUE(latch.isEmpty());
  // The tap before this one emptied the latch, so 53 goes out with no modifier release after it.
  EXPECT_EQ(describe(latch.tap(53)), "53↓ 53↑");
}

// With no latch the text is not split: even empty text stays one text event, whereas under a latch
// empty text gives nothing but the releases.
TEST(MirrorModifierLatch, TypingWithAnEmptyLatchSendsTheTextAsItIs) {
  MirrorModifierLatch latch;
  EXPECT_EQ(describe(latch.typing("Hi ~ é 👍")), "«Hi ~ é 👍»");
  EXPECT_EQ(describe(latch.typing("")), "«»");
  EXPECT_TRUE(latch.isEmpty());
}

TEST(MirrorModifierLatch, TypingUnderALatchBecomesKeyStrokes) {
  struct Case {
    const char* what;
    std::initializer_list<M> latched;
    std::string text;
    std::string events;
  };
  // Under Control and Option "a~1" gives 0↓ 0↑ for "a", then 50 wrapped in 56↓ and 56↑ because "~"
  // needs Shift, then 18↓ 18↑ for "1", and finally 58↑ 59↑. Shift is added per character and let
  // go at once, unless it is latched: then "a" and "A" give the same strokes.
  const Case cases[] = {
      {"shifted letter adds Shift", {M::command}, "A", "56↓ 0↓ 0↑ 56↑ 55↑"},
      {"latched Shift is not pressed again", {M::shift}, "A", "0↓ 0↑ 56↑"},
      {"unshifted letter under Shift", {M::shift}, "a", "0↓ 0↑ 56↑"},
      {"emoji goes as text", {M::control}, "👍", "«👍» 59↑"},
      {"several characters in order",
       {M::control, M::option},
       "a~1",
       "0↓ 0↑ 56↓ 50↓ 50↑ 56↑ 18↓ 18↑ 58↑ 59↑"},
      {"space and Korean jamo", {M::option}, " ㅂㅃ", "49↓ 49↑ 12↓ 12↑ 56↓ 12↓ 12↑ 56↑ 58↑"},
      {"a decomposed accent stays one character", {M::command}, "e\u0301x", "«e\u0301» 7↓ 7↑ 55↑"},
      {"a joined emoji sequence is one text event",
       {M::command},
       "👩‍👩‍👧!",
       "«👩‍👩‍👧» 56↓ 18↓ 18↑ 56↑ 55↑"},
      {"newline and tab have no stroke", {M::control}, "\n\t", "«\n» «\t» 59↑"},
      {"CR LF is one character", {M::control}, "\r\n", "«\r\n» 59↑"},
      {"empty text only releases", {M::shift, M::command}, "", "55↑ 56↑"},
  };
  for (const Case& c : cases) {
    MirrorModifierLatch latch = latching(c.latched);
    EXPECT_EQ(describe(latch.typing(c.text)), c.events) << c.what;
    EXPECT_TRUE(latch.isEmpty()) << c.what;
  }
}

TEST(MirrorModifierLatch, TypingKeepsInvalidBytesOfUntypableText) {
  MirrorModifierLatch latch = latching({M::control});
  const std::vector<MirrorInputEvent> events = latch.typing("a\xFF");
  // The four events are the press and release of "a", the text event for the stray byte and the
  // release of Control. The assertion stops the test before events[2] and events[3] could be read
  // out of range.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], MirrorInputEvent::text("\xFF"));
  EXPECT_EQ(events[3], MirrorInputEvent::key(59, false));
}

}  // namespace
}  // namespace velmoria
