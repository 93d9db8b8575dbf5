// The attempts on their own link: work of an earlier attempt, or of a
// controller that is gone, does nothing; each end raises its own flags; the
// screen deadline runs once per wait and goes with its attempt.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayAttempt.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeAttemptSession.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeInputSurface.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::FakeAttemptSession;
using State = MirrorDisplayAttempt::State;
using Strings = std::vector<std::string>;

// A link that writes down the steps it is told of; the part runs on a test
// main loop with hand-driven timers and fake sessions.
struct AttemptOnLink : MirrorDisplayAttempt::Link {
  AttemptOnLink() {
    MirrorDisplayAttempt::Parameters parameters;
    parameters.input = input;
    parameters.timers = timers;
    parameters.mainQueue = loop;
    parameters.makeSession = [this](MirrorViewerSession::Parameters session) {
      sessions.push_back(std::make_shared<FakeAttemptSession>(std::move(session), nullptr));
      return sessions.back();
    };
    attempt = std::make_unique<MirrorDisplayAttempt>(registrar, *this, std::move(parameters));
  }

  ~AttemptOnLink() override {
    // As in a controller: its lifetime ends before its parts go.
    alive.reset();
    attempt.reset();
    loop->runUntilIdle();
    sessions.clear();
    // Let go of the clipboard queue once its last work ran, so that its
    // thread is joined here.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (clipboardQueue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      clipboardQueue->sync([] {});
      std::this_thread::yield();
    }
  }

  std::weak_ptr<const void> lifetime() const override { return alive; }
  void attemptBegan() override { steps.push_back("began"); }
  void attemptEnding() override { steps.push_back("ending"); }
  void attemptStopped() override { steps.push_back("stopped"); }
  void pictureDropped() override { steps.push_back("dropped"); }
  void attemptFinishing(bool checkDisplays) override {
    steps.push_back(checkDisplays ? "finishing, displays" : "finishing");
  }
  void pictureShown(const std::function<void()>& hostLayer) override {
    steps.push_back("shown");
    hostLayer();
  }
  void releaseInput() override { steps.push_back("release"); }
  void reevaluateRole() override { steps.push_back("role"); }
  bool isMachineAsleep() const override { return false; }

  // A new attempt with its session started; the steps so far are forgotten.
  std::uint64_t begin() {
    const std::uint64_t id = attempt->begin(false);
    MirrorViewerSession::Parameters session;
    session.settings.clipboardQueue = clipboardQueue;
    attempt->start(std::move(session));
    steps.clear();
    return id;
  }
  // The reports of the session made last, as it makes them on its queue.
  const MirrorViewerSession::Callbacks& report() const { return sessions.back()->report(); }
  // The part receives what was posted.
  void deliver() { loop->runUntilIdle(); }
  Strings takeSteps() { return std::exchange(steps, {}); }

  std::shared_ptr<platform::TestMainLoop> loop = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  std::shared_ptr<displaytest::FakeInputSurface> input = std::make_shared<displaytest::FakeInputSurface>();
  std::shared_ptr<platform::DispatchQueue> clipboardQueue =
      platform::DispatchQueue::create("mirror.viewer.clipboard");
  std::shared_ptr<int> alive = std::make_shared<int>();
  std::vector<std::shared_ptr<FakeAttemptSession>> sessions;
  Strings steps;
  ObservationRegistrar registrar;
  std::unique_ptr<MirrorDisplayAttempt> attempt;
};

TEST(MirrorDisplayAttemptTests, WorkOfAnEarlierAttemptOrOfAControllerThatWentDoesNothing) {
  AttemptOnLink link;
  const std::uint64_t first = link.begin();
  const MirrorViewerSession::Callbacks earlier = link.report();
  FakeAttemptSession& earlierSession = *link.sessions.back();
  int relayed = 0;
  const MirrorDisplayAttempt::Relay earlierRelay = link.attempt->relay(first);
  const std::uint64_t second = link.begin();
  EXPECT_NE(first, second);
  EXPECT_TRUE(earlierSession.stopped);

  // Everything the first attempt's session, layer and relay still send.
  earlier.onConnected(true);
  earlier.onContentSize(320, 240);
  earlierSession.pictureShown();
  earlier.onEveryAddressRefused();
  earlier.onPairingNotStored();
  earlier.onBusy();
  earlier.onForgotten();
  earlier.onEnded();
  earlier.onConnected(false);
  earlierRelay([&relayed] { ++relayed; });
  link.deliver();
  EXPECT_EQ(relayed, 0);
  EXPECT_TRUE(link.takeSteps().empty());
  EXPECT_EQ(*link.attempt->state(), State::connecting);
  EXPECT_FALSE(*link.attempt->isTransportConnected() || *link.attempt->screenReady() ||
               *link.attempt->isMacBusy() || *link.attempt->isPairForgotten() ||
               *link.attempt->isEveryAddressRefused() || *link.attempt->pairingMissed());
  EXPECT_TRUE(link.attempt->screenSize()->isEmpty());
  EXPECT_EQ(link.timers->pendingCount(), 0u);
  EXPECT_EQ(link.attempt->current(), second);

  // The end of the current attempt, reported but not yet received when the
  // next one begins, ends nothing.
  link.report().onEnded();
  const std::uint64_t third = link.begin();
  link.deliver();
  EXPECT_EQ(*link.attempt->state(), State::connecting);
  EXPECT_EQ(link.attempt->current(), third);

  // The current attempt's own work runs, until its controller is gone.
  link.attempt->relay(third)([&relayed] { ++relayed; });
  link.deliver();
  EXPECT_EQ(relayed, 1);
  link.report().onConnected(true);
  link.attempt->relay(third)([&relayed] { ++relayed; });
  link.alive.reset();
  link.deliver();
  EXPECT_EQ(relayed, 1);
  EXPECT_FALSE(*link.attempt->isTransportConnected());
}

TEST(MirrorDisplayAttemptTests, EachEndSetsItsStateAndRaisesOnlyItsOwnFlagBeforeTheState) {
  struct Flags {
    bool busy = false, forgotten = false, refused = false, timedOut = false, pairingMissed = false;
    bool operator==(const Flags&) const = default;
  };
  struct Case {
    const char* name;
    bool transportUp;
    std::function<void(AttemptOnLink& link)> end;
    State state;
    Flags flags;
    // Whether the end may tell about the displays.
    const char* finishing;
    // The pairing was found missed while the attempt ran (the grace).
    bool missedBefore = false;
  };
  const Case cases[] = {
      {"no channel",
       false,
       [](AttemptOnLink& link) { link.report().onConnected(false); },
       State::failed,
       {},
       "finishing"},
      {"every address refused",
       false,
       [](AttemptOnLink& link) {
         link.report().onEveryAddressRefused();
         link.report().onConnected(false);
       },
       State::failed,
       {.refused = true},
       "finishing"},
      {"busy",
       false,
       [](AttemptOnLink& link) { link.report().onBusy(); },
       State::failed,
       {.busy = true},
       "finishing"},
      {"forgotten",
       false,
       [](AttemptOnLink& link) { link.report().onForgotten(); },
       State::failed,
       {.forgotten = true},
       "finishing"},
      {"channel ended",
       true,
       [](AttemptOnLink& link) { link.report().onEnded(); },
       State::ended,
       {},
       "finishing, displays"},
      {"busy after the transport",
       true,
       [](AttemptOnLink& link) { link.report().onBusy(); },
       State::failed,
       {.busy = true},
       "finishing"},
      {"screen deadline",
       true,
       [](AttemptOnLink& link) { link.timers->advance(10s); },
       State::ended,
       {.timedOut = true},
       "finishing, displays"},
      {"channel ended before the host stored the pairing",
       true,
       [](AttemptOnLink& link) {
         link.report().onPairingNotStored();
         link.report().onEnded();
       },
       State::ended,
       {.pairingMissed = true},
       "finishing, displays"},
      {"the same with the pairing already found missed",
       true,
       [](AttemptOnLink& link) {
         link.report().onPairingNotStored();
         link.report().onEnded();
       },
       State::ended,
       {.pairingMissed = true},
       "finishing, displays",
       true},
      {"channel ended with the pairing found missed before",
       true,
       [](AttemptOnLink& link) { link.report().onEnded(); },
       State::ended,
       {},
       "finishing, displays",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttemptOnLink link;
    const MirrorDisplayAttempt& attempt = *link.attempt;
    const auto flags = [&attempt] {
      return Flags{*attempt.isMacBusy(), *attempt.isPairForgotten(), *attempt.isEveryAddressRefused(),
                   *attempt.didTimeOutWaitingForScreen(), *attempt.pairingMissed()};
    };
    link.begin();
    if (c.transportUp) {
      link.report().onConnected(true);
      link.deliver();
    }
    if (c.missedBefore) link.attempt->setPairingMissed(true);
    link.takeSteps();
    std::optional<Flags> atFinalState;
    const auto watch = attempt.state().subscribe([&] {
      if (*attempt.state() == c.state) atFinalState = flags();
    });
    // How often the pairing-missed flag changes on the way.
    int missedChanges = 0;
    const auto watchMissed = attempt.pairingMissed().subscribe([&] { ++missedChanges; });
    c.end(link);
    link.deliver();
    EXPECT_EQ(*attempt.state(), c.state);
    EXPECT_TRUE(atFinalState == c.flags);
    EXPECT_EQ(missedChanges, c.missedBefore == c.flags.pairingMissed ? 0 : 1);
    EXPECT_FALSE(attempt.current().has_value());
    EXPECT_EQ(link.takeSteps(), (Strings{c.finishing, "ending", "stopped", "dropped"}));

    // The next attempt starts with every flag down.
    link.begin();
    EXPECT_TRUE(flags() == Flags{});
  }
}

TEST(MirrorDisplayAttemptTests, TheScreenDeadlineRunsOncePerWaitAndGoesWithItsAttempt) {
  AttemptOnLink link;
  link.begin();
  link.report().onConnected(true);
  link.deliver();
  EXPECT_EQ(link.timers->pendingCount(), 1u);

  // A new look at the screen while waiting does not push the deadline out.
  link.timers->advance(6s);
  link.report().onContentSize(320, 240);
  link.deliver();
  link.attempt->evaluateScreen();
  EXPECT_EQ(link.timers->pendingCount(), 1u);
  link.timers->advance(4s);
  EXPECT_EQ(*link.attempt->state(), State::ended);
  EXPECT_TRUE(*link.attempt->didTimeOutWaitingForScreen());

  // The picture in time stops it; losing it starts a full wait again.
  link.begin();
  link.report().onConnected(true);
  link.report().onContentSize(320, 240);
  link.deliver();
  link.timers->advance(9s);
  link.sessions.back()->pictureShown();
  link.deliver();
  EXPECT_EQ(*link.attempt->state(), State::connected);
  EXPECT_EQ(link.timers->pendingCount(), 0u);
  link.takeSteps();
  link.sessions.back()->pictureLost();
  link.deliver();
  EXPECT_EQ(link.takeSteps(), (Strings{"release", "role"}));
  EXPECT_EQ(*link.attempt->state(), State::connecting);
  link.timers->advance(9s);
  EXPECT_EQ(*link.attempt->state(), State::connecting);

  // A new attempt takes the deadline of the one before with it.
  link.begin();
  EXPECT_EQ(link.timers->pendingCount(), 0u);
  link.timers->advance(1s);
  EXPECT_EQ(*link.attempt->state(), State::connecting);
  EXPECT_FALSE(*link.attempt->didTimeOutWaitingForScreen());
}

}  // namespace
}  // namespace velmoria
