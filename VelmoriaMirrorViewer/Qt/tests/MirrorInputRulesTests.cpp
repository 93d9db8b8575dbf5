// The input view's pure rules: where the picture sits and how a local
// position maps onto it, the scroll phases sent for local scroll events, and
// the flags word built from the local modifier keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "VelmoriaMirror/Keys/MirrorEventFlags.h"
#include "VelmoriaMirror/Keys/MirrorMacKeyInput.h"
#include "VelmoriaMirrorViewer/Qt/MirrorContentGeometry.h"
#include "VelmoriaMirrorViewer/Qt/MirrorLocalKeyboard.h"
#include "VelmoriaMirrorViewer/Qt/MirrorScrollGesture.h"

namespace velmoria {
namespace {

using namespace MirrorContentGeometry;

// The picture is scaled by the smaller of the two side ratios and the spare room is split evenly.
// For 1600x900 in 800x600 the ratios are 0.5 and 0.67, so it becomes 800x450 with (600 - 450) / 2
// = 75 above it. A picture side of 0 gives no ratio, and the bounds come back whole.
TEST(MirrorContentGeometry, FitsThePictureCentredInsideTheBounds) {
  struct Case {
    const char* what;
    QRectF bounds;
    QSizeF picture;
    QRectF expected;
  };
  const Case cases[] = {
      {"letterbox: a wide picture in a tall window", {0, 0, 800, 600}, {1600, 900}, {0, 75, 800, 450}},
      {"pillarbox: a tall picture in a wide window", {0, 0, 800, 600}, {600, 800}, {175, 0, 450, 600}},
      {"same aspect fills it", {0, 0, 640, 360}, {1920, 1080}, {0, 0, 640, 360}},
      {"bounds not at the origin", {10, 20, 400, 400}, {200, 100}, {10, 120, 400, 200}},
      {"no size yet: the whole view", {0, 0, 800, 600}, {0, 0}, {0, 0, 800, 600}},
      {"one side unknown: the whole view", {0, 0, 800, 600}, {1920, 0}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    // The bounds' own origin has to be added after centring: 400x200 in the 400x400 bounds at (10,
    // 20) starts at y = 20 + 100 = 120.
    const QRectF rect = contentRect(c.bounds, c.picture);
    EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9) << c.what;
    EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9) << c.what;
    EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9) << c.what;
    EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9) << c.what;
  }
}

// A point is taken relative to the picture, not the view, and each axis is clamped by itself.
// (400, 300) gives (300 - 75) / 450 = 0.5 down, while (200, 10) lies above the picture and keeps
// its 0.25 across with 0 down.
TEST(MirrorContentGeometry, NormalizesAndClampsPointsOnThePicture) {
  const QRectF letterboxed = contentRect({0, 0, 800, 600}, {1600, 900});  // 0,75 800x450
  // Differs on both axes from what (400, 300) would map to, so the case with a width but no height
  // shows that the whole point is replaced, not just the axis that cannot be divided.
  const QPointF last(0.25, 0.75);
  // Every ordered comparison with NaN is false, so a clamp made of comparisons alone can let it
  // through; the case wants 0 on that axis and the other axis still mapped.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    QPointF point;
    QRectF content;
    QPointF expected;
  };
  const Case cases[] = {
      {"centre of a letterboxed picture", {400, 300}, letterboxed, {0.5, 0.5}},
      {"top-left corner", {0, 75}, letterboxed, {0, 0}},
      {"in the black band above: clamped to 0", {200, 10}, letterboxed, {0.25, 0}},
      {"in the band below: clamped to 1", {600, 590}, letterboxed, {0.75, 1}},
      {"left of and right of the view", {-50, 300}, letterboxed, {0, 0.5}},
      {"right of the view", {900, 300}, letterboxed, {1, 0.5}},
      {"not a number becomes 0", {nan, 300}, letterboxed, {0, 0.5}},
      {"empty content: the last point", {400, 300}, QRectF(0, 0, 0, 0), last},
      {"no height: the last point", {400, 300}, QRectF(0, 0, 800, 0), last},
  };
  for (const Case& c : cases) {
    const QPointF mapped = normalizedPoint(c.point, c.content, last);
    EXPECT_DOUBLE_EQ(mapped.x(), c.expected.x()) << c.what;
    EXPECT_DOUBLE_EQ(mapped.y(), c.expected.y()) << c.what;
  }
}

// ---- Scroll phases ----------------------------------------------------------

using Phase = MirrorScrollGesture::Phase;
using Momentum = MirrorScrollGesture::Momentum;
using Sent = std::optional<MirrorScrollPhase>;

struct Step {
  Phase phase;
  Momentum momentum;
};

// The gesture is passed by reference because each answer depends on the steps before it. An empty
// entry means that nothing is sent for that step, which keeps the result as long as the steps.
std::vector<Sent> phasesFor(MirrorScrollGesture& gesture, const std::vector<Step>& steps) {
  std::vector<Sent> sent;
  for (const Step& step : steps) sent.push_back(gesture.take(step.phase, step.momentum).phase);
  return sent;
}

// What is sent depends on whether a scroll or a momentum is already open, not on the local phase
// alone: a changed with nothing open goes out as began, and an end with nothing open is dropped.
TEST(MirrorScrollGesture, SendsThePhasesOfGesturesAndMomentum) {
  const auto began = MirrorScrollPhase::began, changed = MirrorScrollPhase::changed,
             ended = MirrorScrollPhase::ended, momentumBegan = MirrorScrollPhase::momentumBegan,
             momentum = MirrorScrollPhase::momentum, momentumEnded = MirrorScrollPhase::momentumEnded;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Sent> expected;
  };
  const Case cases[] = {
      {"a trackpad fling",
       {{Phase::began, Momentum::none},
        {Phase::changed, Momentum::none},
        {Phase::ended, Momentum::none},
        {Phase::none, Momentum::began},
        {Phase::none, Momentum::changed},
        {Phase::none, Momentum::ended}},
       {began, changed, ended, momentumBegan, momentum, momentumEnded}},
      {"a momentum end without its begin is dropped",
       {{Phase::none, Momentum::ended}, {Phase::none, Momentum::cancelled}},
       {std::nullopt, std::nullopt}},
      {"an end without a gesture is dropped; cancelled ends one",
       {{Phase::ended, Momentum::none}, {Phase::began, Momentum::none}, {Phase::cancelled, Momentum::none}},
       {std::nullopt, began, ended}},
      {"changed without began begins",
       {{Phase::changed, Momentum::none}, {Phase::changed, Momentum::none}},
       {began, changed}},
      {"stationary and may-begin send nothing",
       {{Phase::mayBegin, Momentum::none}, {Phase::stationary, Momentum::none}},
       {std::nullopt, std::nullopt}},
      {"plain wheel steps: began, then changed",
       {{Phase::none, Momentum::none}, {Phase::none, Momentum::none}, {Phase::none, Momentum::none}},
       {began, changed, changed}},
  };
  for (const Case& c : cases) {
    // A fresh gesture for each case, since some cases stop with a scroll still open and that state
    // would alter the phases of the next one.
    MirrorScrollGesture gesture;
    EXPECT_EQ(phasesFor(gesture, c.steps), c.expected) << c.what;
  }
}

// Wheel steps carry no phase and so no end of their own. The caller is told to schedule one, keeps
// the generation of that moment, and later asks whether it is still current.
TEST(MirrorScrollGesture, OnlyTheLastWheelStepsEndIsCurrent) {
  MirrorScrollGesture gesture;
  const auto first = gesture.take(Phase::none, Momentum::none);
  EXPECT_TRUE(first.scheduleWheelEnd);
  // Read after take, because the step itself advances the generation; the second step then makes
  // this number stale.
  const std::int64_t firstGeneration = gesture.generation();
  gesture.take(Phase::none, Momentum::none);
  const std::int64_t lastGeneration = gesture.generation();
  EXPECT_FALSE(gesture.wheelEndIsCurrent(firstGeneration));
  EXPECT_TRUE(gesture.wheelEndIsCurrent(lastGeneration));

  // An input release voids it too.
  gesture.advanceGeneration();
  EXPECT_FALSE(gesture.wheelEndIsCurrent(lastGeneration));

  // A phased event advances the generation; an ended gesture is not ended
  // again by a late timer.
  MirrorScrollGesture other;
  other.take(Phase::none, Momentum::none);
  const std::int64_t pending = other.generation();
  // A phased scroll brings its own end, so no timer is asked for.
  EXPECT_FALSE(other.take(Phase::began, Momentum::none).scheduleWheelEnd);
  EXPECT_FALSE(other.wheelEndIsCurrent(pending));
  const auto ends = other.end();
  EXPECT_TRUE(ends.ended);
  EXPECT_FALSE(ends.momentumEnded);
  // The number asked about is the current one, so the refusal comes from no gesture being open
  // rather than from a stale generation.
  EXPECT_FALSE(other.wheelEndIsCurrent(other.generation()));
}

// The momentum begins here without the scroll having ended, so both are open at once and one call
// to end has to report both. The second call reports neither, so ending twice cannot send an end
// twice.
TEST(MirrorScrollGesture, EndingSaysWhatWasInProgressAndForgetsIt) {
  MirrorScrollGesture gesture;
  gesture.take(Phase::began, Momentum::none);
  gesture.take(Phase::none, Momentum::began);
  const auto ends = gesture.end();
  EXPECT_TRUE(ends.ended);
  EXPECT_TRUE(ends.momentumEnded);
  const auto again = gesture.end();
  EXPECT_FALSE(again.ended);
  EXPECT_FALSE(again.momentumEnded);
}

// ---- Local modifiers --------------------------------------------------------

std::vector<MirrorMacKeyInput::Stroke> strokesOf(const MirrorLocalKeyboard::Event& event,
                                                 std::vector<std::uint16_t> held, bool capsSent) {
  // The strokes are the difference between what the host has been sent, given by held and
  // capsSent, and what the event's flags now say.
  return MirrorMacKeyInput::strokes(event.kind, event.code, false, event.flags, held, capsSent);
}

TEST(MirrorLocalKeyboard, TellsLeftFromRightAndFollowsCapsLock) {
  namespace F = MirrorEventFlags;
  MirrorLocalKeyboard keyboard;
  // Right shift: a flag change naming the right-hand key.
  auto event = keyboard.take(60, true, 0);
  EXPECT_EQ(event.kind, MirrorMacKeyInput::Kind::flagsChanged);
  // The X state passed in is 0, as it describes the modifiers before the event; the shift flags
  // come from the press itself.
  EXPECT_EQ(event.flags, F::shift | F::rightShift);
  EXPECT_EQ(strokesOf(event, {}, false), (std::vector<MirrorMacKeyInput::Stroke>{{60, true}}));
  // Left command (Super) with it.
  event = keyboard.take(55, true, 0x1);
  // State 0x1 only says that some shift is down. That it is the right one is remembered from the
  // earlier press.
  EXPECT_EQ(event.flags, F::shift | F::rightShift | F::command | F::leftCommand);
  // 60 is already held on the host, so only 55 goes down.
  EXPECT_EQ(strokesOf(event, {60}, false), (std::vector<MirrorMacKeyInput::Stroke>{{55, true}}));
  // A letter carries both.
  event = keyboard.take(0, true, 0x41);
  EXPECT_EQ(event.kind, MirrorMacKeyInput::Kind::down);
  EXPECT_EQ(event.flags, F::shift | F::rightShift | F::command | F::leftCommand);
  // Releasing right shift releases 60 only.
  event = keyboard.take(60, false, 0x41);
  // State 0x41 still includes shift here, so the release has to override it. 55 is still in the
  // flags and stays down.
  EXPECT_EQ(strokesOf(event, {55, 60}, false), (std::vector<MirrorMacKeyInput::Stroke>{{60, false}}));

  // Caps Lock turned on: the press decides (its state is the one before).
  keyboard.forgetHeld();
  event = keyboard.take(57, true, 0);
  // Exactly the lock and nothing else: left command was never released above, and would still show
  // if the held keys had not been forgotten.
  EXPECT_EQ(event.flags, F::capsLock);
  // One change of the lock is sent as a full press and release of 57.
  EXPECT_EQ(strokesOf(event, {}, false), (std::vector<MirrorMacKeyInput::Stroke>{{57, true}, {57, false}}));
  // Its release carries the lock already; nothing changes.
  event = keyboard.take(57, false, 0x2);
  EXPECT_EQ(event.flags, F::capsLock);
  // capsSent is true now, as the pair above told the host, so flags with the lock set leave
  // nothing to send.
  EXPECT_TRUE(strokesOf(event, {}, true).empty());
  // Turned off: the press carries the lock, its release too.
  event = keyboard.take(57, true, 0x2);
  EXPECT_EQ(event.flags, 0u);
  event = keyboard.take(57, false, 0x2);
  // The state still shows the lock (0x2) on this release, so the outcome of the press must be
  // remembered; going by the state would turn the lock on again.
  EXPECT_EQ(event.flags, 0u);
  // Changed elsewhere: the next key reads the server's lock state.
  event = keyboard.take(0, true, 0x2);
  EXPECT_EQ(event.flags, F::capsLock);
  // The lock's pair goes ahead of the letter, so that the host has the new lock state when the
  // letter arrives.
  EXPECT_EQ(strokesOf(event, {}, false),
            (std::vector<MirrorMacKeyInput::Stroke>{{57, true}, {57, false}, {0, true}}));
}

}  // namespace
}  // namespace velmoria
