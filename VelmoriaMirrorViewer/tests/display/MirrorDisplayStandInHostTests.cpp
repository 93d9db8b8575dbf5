// Whole attempts of the display controller against a stand-in host over
// loopback TLS, with real viewer sessions: pairing by an invitation and
// reconnecting by the pair, a display switch that keeps the old picture up,
// the host's control and ending, and the close for sleep with the wake's
// reconnect.
#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"
#include "VelmoriaMirrorViewer/tests/support/SleepHoldWatch.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using sessiontest::HostBehaviour;
using sessiontest::StandInHost;
using State = MirrorDisplay::State;
using Role = MirrorDisplay::Role;

// What a paired viewer's proof gets: the display list and two frames.
HostBehaviour answersWithPictures() {
  HostBehaviour behaviour;
  behaviour.afterProof = {MirrorMessage::displays(sessiontest::twoDisplays()),
                          MirrorMessage::video(sessiontest::smallStream().frames[0]),
                          MirrorMessage::video(sessiontest::smallStream().frames[1])};
  return behaviour;
}

MirrorIntroduction introductionOf(StandInHost::Connection& connection) {
  EXPECT_TRUE(connection.received.waitForCount(1));
  return std::get<MirrorMessage::Introduction>(connection.received.items().front().value).introduction;
}

struct StandInRig : DisplayRig {
  StandInRig() {
    MacStoreCallbacks store;
    store.onPaired = [this](const MirrorDevicePair& pair) { paired.push_back(pair); };
    store.onDisplayChosen = [this](ByteView, const MirrorDisplayChoice& choice) { chosen.push_back(choice); };
    display->bindStore(std::move(store));
  }
  bool waitFor(State state) {
    return loop->runUntil([&] { return *display->state() == state; }, 20s);
  }
  // Pairs by the invitation and closes, as a first visit does.
  MirrorDevicePair pairWith(StandInHost& host) {
    display->connect(host.invitation(), MirrorDeviceKind::mac, MirrorQuality::standard);
    EXPECT_TRUE(loop->runUntil([&] { return !paired.empty(); }, 20s));
    return paired.back();
  }
  std::vector<MirrorDevicePair> paired;
  std::vector<MirrorDisplayChoice> chosen;
};

TEST(MirrorDisplayStandInHostTests, PairsByTheInvitationThenReconnectsAndSwitchesByThePair) {
  StandInHost host(answersWithPictures());
  StandInRig rig;

  // The invitation: the handshake pairs, the host's pictures connect.
  const MirrorDevicePair pair = rig.pairWith(host);
  EXPECT_EQ(rig.display->pair()->value().id, pair.id);
  host.send(0, MirrorMessage::video(sessiontest::smallStream().frames[0]));
  ASSERT_TRUE(rig.waitFor(State::connected));
  EXPECT_EQ(*rig.display->role(), Role::control);
  EXPECT_EQ(*rig.display->screenSize(), (MirrorContentSize{320, 240}));
  EXPECT_EQ(rig.input->hosted, rig.input->layers.at(0));

  rig.display->closeFromScreen();
  EXPECT_EQ(*rig.display->state(), State::idle);
  EXPECT_FALSE(rig.display->pair()->has_value());
  EXPECT_EQ(rig.input->hosted, nullptr);
  ASSERT_TRUE(host.connection(0).ended.waitForCount(1));

  // By the pair, asking for the second display.
  const MirrorDisplayList list = sessiontest::twoDisplays();
  const std::uint32_t second = list.displays.at(1).id;
  rig.display->connect(pair, MirrorDisplayChoice::display(second), MirrorQuality::standard);
  EXPECT_EQ(introductionOf(host.connection(1)).display, std::optional(second));
  ASSERT_TRUE(rig.waitFor(State::connected));
  EXPECT_EQ(*rig.display->displays(), list);
  EXPECT_TRUE(rig.display->canSwitchDisplays());
  const auto oldLayer = rig.input->hosted;

  // A switch (the stand-in host shows its first display whatever is asked):
  // the old picture stays until the new attempt's is ready.
  EXPECT_EQ(rig.display->activeChoice(), MirrorDisplayChoice::display(list.current));
  const std::uint32_t other = list.displays.at(0).id == list.current ? second : list.displays.at(0).id;
  rig.display->chooseDisplay(other);
  EXPECT_EQ(rig.display->activeChoice(), MirrorDisplayChoice::display(other));
  EXPECT_EQ(rig.input->hosted, oldLayer);
  EXPECT_EQ(*rig.display->state(), State::connecting);
  EXPECT_EQ(*rig.display->pair(), pair);
  EXPECT_EQ(rig.chosen, std::vector{MirrorDisplayChoice::display(other)});
  EXPECT_EQ(introductionOf(host.connection(2)).display, std::optional(other));
  ASSERT_TRUE(rig.waitFor(State::connected));
  EXPECT_NE(rig.input->hosted, oldLayer);
  EXPECT_FALSE(rig.display->switching()->has_value());

  // A quality change reconnects the same way and keeps the display.
  rig.display->chooseQuality(MirrorQuality::sharp);
  const MirrorIntroduction sharp = introductionOf(host.connection(3));
  EXPECT_EQ(sharp.quality, std::optional(MirrorQuality::sharp));
  ASSERT_TRUE(rig.waitFor(State::connected));

  // The host goes away: ended, everything dropped.
  host.close(3);
  ASSERT_TRUE(rig.waitFor(State::ended));
  EXPECT_FALSE(rig.display->pair()->has_value());
  EXPECT_FALSE(*rig.display->didTimeOutWaitingForScreen());
}

TEST(MirrorDisplayStandInHostTests, ControlTakenAwayIsAskedBackWhenViewOnlyEnds) {
  StandInHost host(answersWithPictures());
  StandInRig rig;
  const MirrorDevicePair pair = rig.pairWith(host);
  rig.display->connect(pair, MirrorDisplayChoice::automatic(), MirrorQuality::standard);
  ASSERT_TRUE(rig.waitFor(State::connected));
  auto& connection = host.connection(1);

  host.send(1, MirrorMessage::control(false));
  ASSERT_TRUE(rig.loop->runUntil([&] { return !*rig.display->hasControl(); }, 20s));
  EXPECT_EQ(*rig.display->role(), Role::view);

  rig.display->setMode(MirrorDisplay::InputMode::viewOnly);
  rig.display->setMode(MirrorDisplay::InputMode::direct);
  ASSERT_TRUE(connection.received.waitFor([](const std::vector<MirrorMessage>& messages) {
    return sessiontest::countOf(messages, "takeControl") == 1;
  }));

  // A reconnection to the pair now introduces itself as watching.
  rig.display->connect(pair);
  EXPECT_TRUE(introductionOf(host.connection(2)).viewing);
}

TEST(MirrorDisplayStandInHostTests, SleepClosesThePairsConnectionAndWakeReconnectsToTheSameChoice) {
  for (const bool wakeBeforeTheCloseSettles : {false, true}) {
    SCOPED_TRACE(wakeBeforeTheCloseSettles ? "wake first" : "close first");
    StandInHost host(answersWithPictures());
    StandInRig rig;
    const MirrorDevicePair pair = rig.pairWith(host);
    // Automatic is asked for; the host's list names the display it shows,
    // and that is what the wake asks for.
    rig.display->connect(pair, MirrorDisplayChoice::automatic(), MirrorQuality::standard);
    ASSERT_TRUE(rig.waitFor(State::connected));
    const std::uint32_t shown = sessiontest::twoDisplays().current;

    // The close for sleep keeps its hold until it settled.
    viewertest::SleepHoldWatch sleep;
    rig.display->willSleep(sleep.hold());
    EXPECT_FALSE(sleep.released());
    if (wakeBeforeTheCloseSettles) {
      // The reconnect waits for the close to settle.
      rig.display->didWake();
      EXPECT_EQ(*rig.display->state(), State::connected);
      ASSERT_TRUE(rig.loop->runUntil([&] { return sleep.released(); }, 20s));
    } else {
      ASSERT_TRUE(rig.loop->runUntil([&] { return sleep.released(); }, 20s));
      EXPECT_EQ(*rig.display->state(), State::idle);
      ASSERT_TRUE(host.connection(1).ended.waitForCount(1));
      rig.display->didWake();
    }
    EXPECT_EQ(introductionOf(host.connection(2)).display, std::optional(shown));
    ASSERT_TRUE(rig.waitFor(State::connected));

    // Closed before the rig goes, so no connection is still reading when the
    // program's exit cleanup runs.
    rig.display->closeFromScreen();
    ASSERT_TRUE(host.connection(2).ended.waitForCount(1));
  }
}

}  // namespace
}  // namespace velmoria
