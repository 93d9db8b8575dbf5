/*
 * Exercises a value that holds two things: the display choice now requested and at most one
 * remembered choice tied to a pair's bytes. The drop tests build a starting state through with(),
 * call one member of the dropAll family, then read back requested() and remembered(). A drop acts
 * only when the request is for all displays: it sets the request to automatic and, if the given
 * pair is the one that remembers all, clears that memory too. The returned bool reports the
 * cleared memory, not the changed request.
 */
#include "VelmoriaMirror/Display/MirrorDisplayChoices.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace velmoria {
namespace {

using Choice = MirrorDisplayChoice;

const Bytes P(16, 0x11);
// Sharing P's length and its first 15 bytes lets Q expose a comparison that looks only at size or
// prefix. Q copies P during initialisation of the globals, so P has to stay above it: within one
// source file they are initialised in order of definition.
const Bytes Q = [] {
  Bytes q = P;
  q.back() = 0x12;  // differs from P only in its last byte
  return q;
}();

// Builds a state through the public setters. An empty optional leaves the memory as a new value
// has it. Mind the order: Remembered lists the pair first, while remember() takes the choice
// first.
MirrorDisplayChoices with(Choice requested, std::optional<MirrorDisplayChoices::Remembered> remembered) {
  MirrorDisplayChoices choices;
  choices.setRequested(requested);
  if (remembered) choices.remember(remembered->choice, remembered->pair);
  return choices;
}

TEST(MirrorDisplayChoice, DisplayIdEqualityAndHash) {
  EXPECT_EQ(Choice::display(5).displayID(), 5u);
  EXPECT_EQ(Choice::automatic().displayID(), 0u);
  // All displays have no single identifier, so the result is empty, which differs from the 0 that
  // automatic gives.
  EXPECT_EQ(Choice::all().displayID(), std::nullopt);

  // display(0) asks for the same identifier as automatic but is another choice.
  const std::unordered_set<Choice> set = {
      Choice::automatic(), Choice::all(),      Choice::display(0),  Choice::display(1),
      Choice::display(1),  Choice::display(2), Choice::automatic(), Choice::display(0xFFFFFFFF)};
  // Eight entries go in, with automatic and display(1) each listed twice, so 8 - 2 = 6 remain.
  EXPECT_EQ(set.size(), 6u);
  EXPECT_NE(Choice::display(0), Choice::automatic());
  // Equal values must hash alike for unordered containers to work. Unequal values may collide, so
  // nothing is asserted about them.
  EXPECT_EQ(std::hash<Choice>{}(Choice::display(3)), std::hash<Choice>{}(Choice::display(3)));
}

TEST(MirrorDisplayChoices, NewValueRemembersNothingAndRequestsAutomatic) {
  const MirrorDisplayChoices choices;
  EXPECT_EQ(choices.remembered(), std::nullopt);
  EXPECT_EQ(choices.requested(), Choice::automatic());
  // Without an argument, remembered() gives the whole record or nothing; with a pair it gives a
  // choice and falls back to automatic.
  EXPECT_EQ(choices.remembered(P), Choice::automatic());
}

TEST(MirrorDisplayChoices, RemembersOneChoiceForOnePair) {
  MirrorDisplayChoices choices;
  choices.remember(Choice::display(5), P);
  EXPECT_EQ(choices.remembered(P), Choice::display(5));
  EXPECT_EQ(choices.remembered(Q), Choice::automatic());
  // The pair has to match in full: neither a 15-byte prefix of P nor an empty value finds P's
  // choice.
  EXPECT_EQ(choices.remembered(ByteView(P).first(15)), Choice::automatic());
  EXPECT_EQ(choices.remembered(Bytes{}), Choice::automatic());

  // Automatic is never stored: it clears the memory.
  choices.remember(Choice::automatic(), P);
  EXPECT_EQ(choices.remembered(), std::nullopt);
  EXPECT_EQ(choices.remembered(P), Choice::automatic());

  // Another computer's choice replaces the first one's.
  choices.remember(Choice::display(5), P);
  choices.remember(Choice::all(), Q);
  EXPECT_EQ(choices.remembered(P), Choice::automatic());
  EXPECT_EQ(choices.remembered(Q), Choice::all());

  // Automatic for another computer clears it as well.
  choices.remember(Choice::automatic(), P);
  EXPECT_EQ(choices.remembered(), std::nullopt);

  // Remembering does not touch the request.
  EXPECT_EQ(choices.requested(), Choice::automatic());
}

TEST(MirrorDisplayChoices, DropAllFallsBackFromAll) {
  using R = MirrorDisplayChoices::Remembered;
  struct Case {
    const char* name;
    Choice requested;
    std::optional<R> remembered;
    std::optional<Bytes> pair;
    // True only where the memory is cleared. The row "remembered all of another pair" expects
    // false although its request still goes from all to automatic.
    bool result;
    Choice requestedAfter;
    std::optional<R> rememberedAfter;
  };
  const Case cases[] = {
      {"display requested", Choice::display(3), R{P, Choice::all()}, P, false, Choice::display(3),
       R{P, Choice::all()}},
      {"automatic requested", Choice::automatic(), R{P, Choice::all()}, P, false, Choice::automatic(),
       R{P, Choice::all()}},
      {"remembered display", Choice::all(), R{P, Choice::display(2)}, P, false, Choice::automatic(),
       R{P, Choice::display(2)}},
      {"remembered all", Choice::all(), R{P, Choice::all()}, P, true, Choice::automatic(), std::nullopt},
      {"remembered all of another pair", Choice::all(), R{P, Choice::all()}, Q, false, Choice::automatic(),
       R{P, Choice::all()}},
      {"no pair", Choice::all(), R{P, Choice::all()}, std::nullopt, false, Choice::automatic(),
       R{P, Choice::all()}},
      {"nothing remembered", Choice::all(), std::nullopt, P, false, Choice::automatic(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirrorDisplayChoices choices = with(c.requested, c.remembered);
    // An absent pair must stay absent instead of becoming an empty view, so the optional is
    // converted by hand.
    const std::optional<ByteView> pair = c.pair ? std::optional<ByteView>(*c.pair) : std::nullopt;
    EXPECT_EQ(choices.dropAll(pair), c.result);
    EXPECT_EQ(choices.requested(), c.requestedAfter);
    EXPECT_EQ(choices.remembered(), c.rememberedAfter);
  }
}

TEST(MirrorDisplayChoices, ConditionalFormsDropOnlyWhenTheirConditionHolds) {
  const MirrorDisplayList showing{1, {{1, 0, 0, 800, 600, true, false, "A"}}, true, true};
  // The two lists differ in this one flag, so it alone decides the outcome of
  // dropAllUnlessShowing.
  MirrorDisplayList notShowing = showing;
  notShowing.isShowingAll = false;

  struct Case {
    const char* name;
    std::function<bool(MirrorDisplayChoices&)> call;
    // Serves as the expected return value too, because P owns the remembered choice and every full
    // drop here therefore clears it.
    bool drops;
  };
  const std::vector<Case> cases = {
      {"list showing all", [&](auto& c) { return c.dropAllUnlessShowing(showing, P); }, false},
      {"list not showing all", [&](auto& c) { return c.dropAllUnlessShowing(notShowing, P); }, true},
      {"list received", [](auto& c) { return c.dropAllIfNotAllowed(true, P); }, false},
      {"no list received", [](auto& c) { return c.dropAllIfNotAllowed(false, P); }, true},
      {"ended unconnected, no video", [](auto& c) { return c.dropAllIfEnded(false, false, P); }, false},
      {"ended unconnected, video", [](auto& c) { return c.dropAllIfEnded(false, true, P); }, false},
      {"ended connected, video", [](auto& c) { return c.dropAllIfEnded(true, true, P); }, false},
      {"ended connected, no video", [](auto& c) { return c.dropAllIfEnded(true, false, P); }, true},
  };
  // Both halves hold all for the same pair, so a drop shows up in each of them. Each case works on
  // its own copy, since the calls change the object in place.
  const MirrorDisplayChoices before = with(Choice::all(), MirrorDisplayChoices::Remembered{P, Choice::all()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirrorDisplayChoices choices = before;
    EXPECT_EQ(c.call(choices), c.drops);
    if (c.drops) {
      EXPECT_EQ(choices.requested(), Choice::automatic());
      EXPECT_EQ(choices.remembered(), std::nullopt);
    } else {
      EXPECT_EQ(choices, before);
    }

    // With a display requested, even a holding condition changes nothing.
    MirrorDisplayChoices displayRequested =
        with(Choice::display(4), MirrorDisplayChoices::Remembered{P, Choice::all()});
    // Taken before the call, as the object itself can no longer show its earlier state afterwards.
    const MirrorDisplayChoices unchanged = displayRequested;
    EXPECT_FALSE(c.call(displayRequested));
    EXPECT_EQ(displayRequested, unchanged);
  }
}

// With no pair to compare, the memory cannot be matched: the request falls back to automatic, P
// keeps its choice of all, and the result is false.
TEST(MirrorDisplayChoices, ConditionalFormsWithoutPairOnlyResetTheRequest) {
  MirrorDisplayChoices choices = with(Choice::all(), MirrorDisplayChoices::Remembered{P, Choice::all()});
  EXPECT_FALSE(choices.dropAllIfNotAllowed(false, std::nullopt));
  EXPECT_EQ(choices.requested(), Choice::automatic());
  EXPECT_EQ(choices.remembered(P), Choice::all());
}

}  // namespace
}  // namespace velmoria
