// The display controller hearing sleep and wake from a fake logind on a
// private bus: the close for sleep holds the delay lock until it settled,
// and the wake reconnects to what was shown.
#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using platform::testing::FakeLogind;
using platform::testing::PrivateBus;
using sessiontest::HostBehaviour;
using sessiontest::StandInHost;
using State = MirrorDisplay::State;

TEST(MirrorDisplaySleepTests, TheCloseForSleepKeepsTheMachineAwakeUntilItSettledAndTheWakeReconnects) {
  if (const std::string reason = PrivateBus::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
  PrivateBus bus;
  FakeLogind logind(bus.address());
  platform::SleepNotices::Options options;
  options.systemBus = bus.address();
  options.settleLimit = 30s;  // only the close may give the lock back
  const auto notices = std::make_shared<platform::SleepNotices>(options);
  ASSERT_TRUE(notices->isAvailable());
  ASSERT_TRUE(logind.waitForInhibitors(1));

  HostBehaviour behaviour;
  behaviour.afterProof = {MirrorMessage::displays(sessiontest::twoDisplays()),
                          MirrorMessage::video(sessiontest::smallStream().frames[0])};
  StandInHost host(behaviour);
  MirrorDisplay::Parameters parameters;
  parameters.sleepNotices = notices;
  DisplayRig rig(std::move(parameters));
  const auto waitFor = [&](State state) {
    return rig.loop->runUntil([&] { return *rig.display->state() == state; }, 20s);
  };

  std::optional<MirrorDevicePair> pair;
  MacStoreCallbacks store;
  store.onPaired = [&](const MirrorDevicePair& paired) { pair = paired; };
  rig.display->bindStore(std::move(store));
  rig.display->connect(host.invitation(), MirrorDeviceKind::mac, MirrorQuality::standard);
  ASSERT_TRUE(rig.loop->runUntil([&] { return pair.has_value(); }, 20s));
  rig.display->connect(*pair, MirrorDisplayChoice::automatic(), MirrorQuality::standard);
  ASSERT_TRUE(waitFor(State::connected));

  // Whether the lock was still held when the attempt was torn down.
  std::optional<bool> heldAtTeardown;
  const auto watch = rig.display->state().subscribe([&] {
    if (*rig.display->state() == State::idle && !heldAtTeardown) heldAtTeardown = logind.isHeld(0);
  });

  logind.prepareForSleep(true);
  // The close settled: the attempt is torn down, and its hold let go of.
  ASSERT_TRUE(rig.loop->runUntil([&] { return *rig.display->state() == State::idle; }, 20s));
  EXPECT_EQ(heldAtTeardown, std::optional(true));
  EXPECT_TRUE(logind.waitReleased(0));
  ASSERT_TRUE(host.connection(1).ended.waitForCount(1));

  // The wake asks for the display that was shown.
  logind.prepareForSleep(false);
  ASSERT_TRUE(waitFor(State::connected));
  auto& again = host.connection(2);
  ASSERT_TRUE(again.received.waitForCount(1));
  const auto received = again.received.items();
  const auto& introduction = std::get<MirrorMessage::Introduction>(received.front().value).introduction;
  EXPECT_EQ(introduction.display, std::optional(sessiontest::twoDisplays().current));
}

}  // namespace
}  // namespace velmoria
