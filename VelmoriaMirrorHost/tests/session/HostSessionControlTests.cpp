// Control and input of a host session: the gate every input message passes,
// what losing control lets go of, and the host's own key repeat.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "VelmoriaMirror/Keys/MirrorEventFlags.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::Collected;
using hosttest::FakeHostCapture;
using hosttest::FakeHostChannel;
using hosttest::fakeNetwork;
using hosttest::HostSessionRig;
using hosttest::ManualSessionTimers;
using hosttest::MirrorTestViewer;

MirrorMessage introduction() {
  return MirrorMessage::introduction(MirrorTestViewer::named("Viewer"));
}

// Keeps the order of sending and skips other messages, so a test can compare the whole history of
// control changes at once.
std::vector<bool> controlMessages(const FakeHostChannel& channel) {
  std::vector<bool> found;
  for (const auto& message : channel.sent()) {
    if (const auto* control = std::get_if<MirrorMessage::Control>(&message.value))
      found.push_back(control->controls);
  }
  return found;
}

// Tells the key repeat from the session's other timers by its interval: it must have one, and it
// must be under a second. One-shot timers have none and are not counted.
std::size_t scheduledRepeats(const ManualSessionTimers& timers) {
  std::size_t count = 0;
  for (const auto& info : timers.all()) {
    count += info.phase == ManualSessionTimers::Phase::scheduled && info.interval && *info.interval < 1s;
  }
  return count;
}

// Settles after delivery, so the sink can be examined as soon as this returns, including to show
// that nothing was posted.
void send(HostSessionRig& rig, FakeHostChannel& channel, MirrorInputEvent event) {
  channel.deliver(MirrorMessage::input(std::move(event)));
  rig.settle();
}

TEST(HostSessionControl, InputIsPostedOnlyWhileThePictureStreamsAndTheViewerHoldsControl) {
  HostSessionRig rig(fakeNetwork());
  // Keeps the capture from finishing its start, which opens a gap where the viewer is connected
  // and introduced but no picture streams.
  rig.capture->startOutcome = FakeHostCapture::StartOutcome::hold;
  auto channel = rig.connectFake(std::nullopt);
  channel->deliver(introduction());
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.5, 0.5));
  EXPECT_TRUE(rig.sink->posted().empty()) << "nothing streams yet";

  rig.capture->finishStart();
  ASSERT_TRUE(rig.waitForEncoder());
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.5, 0.5));
  const auto posted = rig.sink->posted();
  ASSERT_EQ(posted.size(), 1u);
  const auto* mouse = std::get_if<MirrorMacEvent::Mouse>(&posted.front().value);
  ASSERT_TRUE(mouse);
  // The middle of a 640 by 480 display counted from its first to its last pixel: 0.5 × 639 = 319.5
  // and 0.5 × 479 = 239.5.
  EXPECT_EQ(mouse->at, (MirrorPoint{319.5, 239.5})) << "within the captured display's rectangle";

  // Called twice on purpose: the second call changes nothing, and the list of control messages at
  // the end shows that it sent nothing either.
  rig.session->setControlledAsync(false);
  rig.session->setControlledAsync(false);
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.25, 0.25));
  // The sink is not cleared in this test, so an unchanged count of 1 means the second move was
  // dropped.
  EXPECT_EQ(rig.sink->posted().size(), 1u) << "dropped without control";
  rig.session->setControlledAsync(true);
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.25, 0.25));
  EXPECT_EQ(rig.sink->posted().size(), 2u);
  EXPECT_EQ(controlMessages(*channel), (std::vector<bool>{false, true})) << "one message per change";
}

TEST(HostSessionControl, ASessionStartedWithoutControlTellsTheViewerAtAdoption) {
  HostSessionRig rig(fakeNetwork());
  // No viewer is connected yet, so there is nobody to tell. The state has to be kept and sent when
  // the channel is adopted.
  rig.session->setControlledAsync(false);
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  EXPECT_EQ(controlMessages(*channel), (std::vector<bool>{false}));
}

// A desktop that takes no input at all (a portal without a remote desktop)
// never gives the viewer control: it is told so at adoption, and neither the
// owner nor the viewer's request changes that.
TEST(HostSessionControl, ADesktopThatTakesNoInputNeverGivesControl) {
  Collected<bool> asked;
  HostSessionRig::Options options = fakeNetwork();
  options.desktop.offersInput = false;
  // Records each time the owner is asked for control. The list has to stay empty, because a
  // request the desktop cannot honour ends within the session.
  options.callbacks.onTakeControl = [add = asked.adder()] { add(true); };
  HostSessionRig rig(std::move(options));
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  EXPECT_EQ(controlMessages(*channel), (std::vector<bool>{false})) << "told at adoption";

  // Control is tried from both sides, by the owner and by the viewer. A pointer move and a key
  // follow, so both kinds of input are seen to be refused.
  rig.session->setControlledAsync(true);
  channel->deliver(MirrorMessage::takeControl());
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.5, 0.5));
  send(rig, *channel, MirrorInputEvent::key(0, true));
  EXPECT_TRUE(rig.sink->posted().empty());
  EXPECT_EQ(controlMessages(*channel), (std::vector<bool>{false})) << "never given";
  EXPECT_EQ(asked.size(), 0u) << "the owner is not asked for control it cannot give";
}

// A session is made for a desktop: without one it is refused at once, not
// when its capture is first needed.
TEST(HostSessionControl, ASessionWithoutADesktopIsRefused) {
  EXPECT_THROW(MirrorHostSession::create({}), std::invalid_argument);
}

TEST(HostSessionControl, LosingControlLetsGoOfEveryHeldKeyAndButton) {
  HostSessionRig rig(fakeNetwork());
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  send(rig, *channel, MirrorInputEvent::key(56, true));  // Shift
  send(rig, *channel, MirrorInputEvent::key(0, true));   // A
  send(rig, *channel, MirrorInputEvent::button(MirrorMouseButton::left, true, 0.5, 0.5));
  // Three things are held but just one repeat runs, for the letter. Shift and the mouse button do
  // not repeat.
  EXPECT_EQ(scheduledRepeats(rig.timers), 1u);
  // Drops the presses, so what the sink holds below comes from losing control alone.
  rig.sink->clear();

  rig.session->setControlledAsync(false);
  rig.settle();
  std::vector<std::uint16_t> keysUp;
  bool buttonUp = false;
  for (const auto& event : rig.sink->posted()) {
    if (const auto* key = std::get_if<MirrorMacEvent::Key>(&event.value)) {
      EXPECT_FALSE(key->down);
      keysUp.push_back(key->code);
    }
    if (const auto* mouse = std::get_if<MirrorMacEvent::Mouse>(&event.value)) {
      buttonUp |= mouse->action == MirrorMouseAction::up && mouse->button == MirrorMouseButton::left;
    }
  }
  // The letter goes up before Shift although Shift went down first. The comparison fixes that
  // order; where the button's release falls among the keys is left open.
  EXPECT_EQ(keysUp, (std::vector<std::uint16_t>{0, 56}));
  EXPECT_TRUE(buttonUp);
  EXPECT_EQ(scheduledRepeats(rig.timers), 0u) << "the repeat stopped";
  EXPECT_EQ(controlMessages(*channel), (std::vector<bool>{false}));
}

TEST(HostSessionControl, AHeldKeyRepeatsAtTheUsersRateNeverFasterThanSixtyAndStopsOnRelease) {
  // The second case asks for 5 ms, which would be 200 repeats a second, and is held to
  // 1,000,000,000 / 60 = 16,666,666 ns. The third has repeat switched off, so no timer may be
  // scheduled at all.
  const struct {
    platform::KeyRepeatSettings setting;
    std::optional<std::chrono::nanoseconds> interval;  // none: no repeat
  } cases[] = {
      {{500ms, 30ms, true}, 30ms},
      {{250ms, 5ms, true}, std::chrono::nanoseconds(1'000'000'000 / 60)},
      {{500ms, 30ms, false}, std::nullopt},
  };
  for (const auto& c : cases) {
    HostSessionRig::Options options = fakeNetwork();
    options.keyRepeat = c.setting;
    HostSessionRig rig(options);
    auto channel = rig.connectFake(introduction());
    ASSERT_TRUE(channel);
    send(rig, *channel, MirrorInputEvent::key(56, true));
    send(rig, *channel, MirrorInputEvent::key(0, true));
    rig.sink->clear();
    if (!c.interval) {
      EXPECT_EQ(scheduledRepeats(rig.timers), 0u);
      continue;
    }
    // Fires the repeat only if its next delay is exactly the one given, and returns how many
    // timers matched. A repeat with the wrong delay gives 0 and fails the assertion.
    const auto repeat = [&](std::chrono::nanoseconds delay) {
      return rig.timers.fireMatching([&](const ManualSessionTimers::Info& info) {
        return info.interval == c.interval && info.nextDelay() == delay;
      });
    };
    // The same timer is due first after the user's initial delay and from then on after the
    // interval. The two firings account for the two events expected below.
    ASSERT_EQ(repeat(c.setting.delay), 1);
    ASSERT_EQ(repeat(*c.interval), 1);
    const auto posted = rig.sink->posted();
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& event : posted) {
      const auto* key = std::get_if<MirrorMacEvent::Key>(&event.value);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->code, 0);
      EXPECT_TRUE(key->down);
      EXPECT_TRUE(key->isRepeat);
      EXPECT_TRUE(key->flags & MirrorEventFlags::shift) << "with the modifiers held";
    }
    // Shift is still down here. Releasing the repeating key is enough to stop the timer.
    send(rig, *channel, MirrorInputEvent::key(0, false));
    EXPECT_EQ(scheduledRepeats(rig.timers), 0u);
  }
}

// Every position and amount that is NaN or infinite, on either axis, of a
// pointer move, a press, a release and a scroll: nothing is posted and
// nothing the session holds changes (the button held before is let go where
// it went down, no other press or scroll is left open).
TEST(HostSessionControl, InputWhosePositionOrAmountIsNotAFiniteNumberChangesNothing) {
  const struct {
    const char* name;
    double value;
  } values[] = {{"NaN", std::numeric_limits<double>::quiet_NaN()},
                {"+inf", std::numeric_limits<double>::infinity()},
                {"-inf", -std::numeric_limits<double>::infinity()}};
  struct Case {
    std::string name;
    MirrorInputEvent event;
  };
  std::vector<Case> cases;
  for (const auto& bad : values) {
    // One axis is bad at a time and the other is a valid 0.25, so a check that covers a single
    // axis cannot pass. With three values and four kinds of input this makes 24 cases.
    for (const bool onX : {true, false}) {
      const std::string where = std::string(bad.name) + (onX ? " on x" : " on y");
      const double x = onX ? bad.value : 0.25;
      const double y = onX ? 0.25 : bad.value;
      cases.push_back({"pointer, " + where, MirrorInputEvent::pointer(x, y)});
      cases.push_back(
          {"right press, " + where, MirrorInputEvent::button(MirrorMouseButton::right, true, x, y)});
      // The left button is held while these arrive. A release that was accepted in spite of its
      // position would end that press, and the final check would find nothing to let go of.
      cases.push_back(
          {"left release, " + where, MirrorInputEvent::button(MirrorMouseButton::left, false, x, y)});
      cases.push_back({"scroll, " + where, MirrorInputEvent::scroll(x, y, MirrorScrollPhase::began)});
    }
  }

  HostSessionRig rig(fakeNetwork());
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  send(rig, *channel, MirrorInputEvent::button(MirrorMouseButton::left, true, 0.5, 0.5));
  // The one valid press, and the state that the bad input must leave alone.
  const MirrorMacEvent pressed =
      MirrorMacEvent::mouse(MirrorMouseAction::down, MirrorMouseButton::left, {319.5, 239.5}, 1, 0);
  ASSERT_EQ(rig.sink->posted(), std::vector<MirrorMacEvent>{pressed});
  rig.sink->clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send(rig, *channel, c.event);
    EXPECT_TRUE(rig.sink->posted().empty());
  }

  // Losing control makes the session give up what it believes is held, which brings its hidden
  // state into view. A right button up would mean a bad press was kept. A position of 159.75 or
  // 119.75, from the valid 0.25, would mean a bad move had counted.
  rig.session->setControlledAsync(false);
  rig.settle();
  EXPECT_EQ(rig.sink->posted(), (std::vector<MirrorMacEvent>{MirrorMacEvent::mouse(
                                    MirrorMouseAction::up, MirrorMouseButton::left, {319.5, 239.5}, 1, 0)}));
}

// Where the captured display lies is read once it is known and again on
// each display change, never per event.
TEST(HostSessionControl, TheDisplaysPlaceIsReadOnceAndAgainOnlyWhenTheDisplaysChange) {
  HostSessionRig::Options options = fakeNetwork();
  options.captureDisplay = 1;
  options.displays = {{1, 0, 0, 640, 480, true, false, "Main"}};
  // Shared by the test and the session's callback, which may run on different threads, so the
  // rectangle and the counter are guarded by one mutex. The shared pointer keeps it alive for as
  // long as the callback exists.
  struct Place {
    std::mutex mutex;
    MirrorRect rect{0, 0, 640, 480};
    int reads = 0;
  };
  auto place = std::make_shared<Place>();
  options.desktop.screenRect = [place](const MirrorCaptureSource& source) -> std::optional<MirrorRect> {
    EXPECT_EQ(source, MirrorCaptureSource::display(1));
    std::lock_guard lock(place->mutex);
    ++place->reads;
    return place->rect;
  };
  HostSessionRig rig(options);
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  // Fifty moves against a single expected read: looking the rectangle up for each event would give
  // 50.
  for (int move = 0; move < 50; ++move) send(rig, *channel, MirrorInputEvent::pointer(0.5, 0.5));
  ASSERT_EQ(rig.sink->posted().size(), 50u);
  EXPECT_EQ(rig.sink->posted().back(),
            MirrorMacEvent::mouse(MirrorMouseAction::moved, MirrorMouseButton::left, {319.5, 239.5}, 0, 0));
  {
    // Held for this block only. The callback takes the same mutex, so keeping it while the
    // displays change would block the session's read.
    std::lock_guard lock(place->mutex);
    EXPECT_EQ(place->reads, 1);
    place->rect = MirrorRect{-640, 100, 640, 480};  // moved to the left of another display
  }
  // The new list is put in place before the change is announced, so that the session finds it when
  // it reacts.
  rig.setDisplays(
      {{1, -640, 100, 640, 480, false, false, "Main"}, {2, 0, 0, 800, 600, true, false, "Other"}});
  rig.watches.changed();
  rig.settle();
  send(rig, *channel, MirrorInputEvent::pointer(0.5, 0.5));
  // The same 0.5, 0.5 now lands relative to the new origin: -640 + 319.5 = -320.5 and 100 + 239.5
  // = 339.5.
  EXPECT_EQ(rig.sink->posted().back(),
            MirrorMacEvent::mouse(MirrorMouseAction::moved, MirrorMouseButton::left, {-320.5, 339.5}, 0, 0));
  std::lock_guard lock(place->mutex);
  EXPECT_EQ(place->reads, 2);
}

TEST(HostSessionControl, AVolumeKeyReadsTheVolumeAgain) {
  HostSessionRig rig(fakeNetwork());
  auto channel = rig.connectFake(introduction());
  ASSERT_TRUE(channel);
  // The volume is read on its own queue and answered through the session's:
  // both are let run until the subscribe's answer has gone out.
  const auto settleVolume = [&] {
    for (int round = 0; round < 3; ++round) {
      rig.settle();
      hosttest::settle(rig.volumeQueue);
    }
    // One more turn for the session's queue, since the last round ended on the volume queue and
    // may have handed back an answer.
    rig.settle();
  };
  channel->deliver(MirrorMessage::volume(MirrorVolumeMessage::subscribe()));
  settleVolume();
  // Taken after the subscription has been answered, so that answer is not mistaken for the one the
  // key brings about.
  const std::size_t sentBefore = channel->sent().size();
  // Changes what the sink reports without telling the session. The viewer can learn of it only
  // because the key makes the session read again.
  rig.sink->setVolume({MirrorVolumeSupport::allowed, MirrorVolumeSupport::level, MirrorVolumeSupport::mute},
                      MirrorVolumeState(56, false));
  send(rig, *channel, MirrorInputEvent::key(72, true));
  settleVolume();
  ASSERT_TRUE(channel->waitForSent(sentBefore + 1));
  const auto sent = channel->sent();
  // Compares everything sent since then as a whole, so an extra message fails the test just as a
  // wrong state does.
  EXPECT_EQ(std::vector<MirrorMessage>(sent.begin() + static_cast<std::ptrdiff_t>(sentBefore), sent.end()),
            std::vector<MirrorMessage>{
                MirrorMessage::volume(MirrorVolumeMessage::state(MirrorVolumeState(56, false)))});
}

}  // namespace
}  // namespace velmoria
