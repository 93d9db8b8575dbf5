// The display controller against a real host session on a private X server
// over loopback TLS: pairing by the invitation, coming back by the pair,
// control taken away and asked back with the clipboard following it, the
// host stopping, and the host's input permission withdrawn mid-session.
#include <gtest/gtest.h>

#include <chrono>

#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaMirrorViewer/tests/support/SleepHoldWatch.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using livetest::LiveHost;
using livetest::TestPairListener;
using viewertest::Recorder;
using State = MirrorDisplay::State;
using Role = MirrorDisplay::Role;
using Capability = ViewerClipboardSession::HostCapability;
using ClipboardOutcome = MirrorDisplay::ClipboardOutcome;

const Bytes hostMac(16, 0x5A);

class MirrorDisplayLiveHostTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "the display controller against a real host")) return;
    painter_ = std::make_unique<hosttest::ScreenPainter>(xvfb_->display(), 0, 0, 320, 240);
    ASSERT_TRUE(painter_->ready());
    painter_->fillAll({200, 60, 30});
  }

  bool waitFor(const std::function<bool()>& done) { return rig_.loop->runUntil(done, 20s); }
  bool waitFor(State state) {
    return waitFor([&] { return *rig_.display->state() == state; });
  }
  // One exchange as the clipboard sheet starts it; none when it never ends.
  std::optional<ClipboardOutcome> exchange(std::optional<MirrorClipboardValue> value) {
    std::optional<ClipboardOutcome> outcome;
    rig_.display->exchangeClipboard(std::move(value),
                                    [&](const ClipboardOutcome& result) { outcome = result; });
    waitFor([&] { return outcome.has_value(); });
    return outcome;
  }
  // The answer the controller gives without asking anyone: none when it
  // had to wait for the host.
  std::optional<ClipboardOutcome> refusal(std::optional<MirrorClipboardValue> value) {
    std::optional<ClipboardOutcome> outcome;
    rig_.display->exchangeClipboard(std::move(value),
                                    [&](const ClipboardOutcome& result) { outcome = result; });
    return outcome;
  }

  std::unique_ptr<hosttest::ScreenPainter> painter_;
  DisplayRig rig_;
};

TEST_F(MirrorDisplayLiveHostTest, PairsComesBackByThePairLosesAndRegainsControlAndEndsWithTheHost) {
  MirrorDisplay& display = *rig_.display;
  std::vector<MirrorDevicePair> paired;
  MacStoreCallbacks store;
  store.onPaired = [&](const MirrorDevicePair& pair) { paired.push_back(pair); };
  display.bindStore(std::move(store));
  TestPairListener listener;

  // By the invitation: the host stores the pair, the picture comes up.
  {
    LiveHost host(xvfb_->display(), std::nullopt, MirrorHostSession::Pairing{hostMac, 60s});
    host.storePairsWith(listener);
    const auto values = host.start();
    ASSERT_TRUE(values);
    display.connect(*values, MirrorDeviceKind::mac, MirrorQuality::standard);
    ASSERT_TRUE(waitFor([&] { return !paired.empty() && *display.state() == State::connected; }));
    EXPECT_EQ(display.pair()->value().id, paired.front().id);
    EXPECT_EQ(*display.role(), Role::control);
    EXPECT_EQ(*display.screenSize(), (MirrorContentSize{320, 240}));
    EXPECT_FALSE(rig_.input->layers.at(0)->shown().items().empty());

    display.closeFromScreen();
    EXPECT_EQ(*display.state(), State::idle);
    EXPECT_FALSE(display.pair()->has_value());
    EXPECT_TRUE(host.waitForEnded());
  }

  // By the pair: a host session takes the verified connection over.
  LiveHost host(xvfb_->display());
  Recorder<bool> askedForControl;
  host.onTakeControl([add = askedForControl.adder()] { add(true); });
  listener.answer(TestPairListener::Answer::handOver, host.session);
  display.connect(paired.front(), MirrorDisplayChoice::automatic(), MirrorQuality::standard);
  ASSERT_TRUE(waitFor(State::connected));
  ASSERT_TRUE(listener.adopted.waitForCount(1));
  EXPECT_EQ(display.pair()->value().addresses, listener.addresses());
  ASSERT_TRUE(waitFor([&] { return display.displays()->has_value(); }));
  EXPECT_EQ(display.activeChoice(), MirrorDisplayChoice::display((*display.displays())->current));
  ASSERT_TRUE(waitFor([&] { return display.clipboardCapability()->has_value(); }));
  const std::optional<Capability> offered = *display.clipboardCapability();

  // Another viewer takes control: this one watches and may not use the
  // clipboard.
  host.session->setControlledAsync(false);
  ASSERT_TRUE(waitFor([&] { return !*display.hasControl(); }));
  EXPECT_EQ(*display.role(), Role::view);
  EXPECT_FALSE(display.canUseClipboard());

  // Leaving view-only asks the host for control; granted, the role and the
  // host's clipboard word come back.
  display.setMode(MirrorDisplay::InputMode::viewOnly);
  display.setMode(MirrorDisplay::InputMode::direct);
  ASSERT_TRUE(askedForControl.waitForCount(1));
  host.session->setControlledAsync(true);
  ASSERT_TRUE(waitFor([&] { return *display.role() == Role::control; }));
  if (offered == Capability::available) {
    ASSERT_TRUE(waitFor([&] { return display.canUseClipboard(); }));
  }

  // The host stops: the attempt ends, and nothing reconnects by itself.
  host.session->stopSync();
  ASSERT_TRUE(waitFor(State::ended));
  EXPECT_FALSE(display.pair()->has_value());
  EXPECT_FALSE(*display.isMacBusy() || *display.isPairForgotten() || *display.didTimeOutWaitingForScreen());
  rig_.loop->runUntilIdle();
  EXPECT_EQ(*display.state(), State::ended);
}

TEST_F(MirrorDisplayLiveHostTest, AWithdrawnInputPermissionRevokesTheClipboardForTheRestOfTheAttempt) {
  MirrorDisplay& display = *rig_.display;
  const auto unavailable = MirrorViewerClipboardError::unavailable;
  {
    LiveHost host(xvfb_->display());
    const auto values = host.start();
    ASSERT_TRUE(values);
    display.connect(*values, std::nullopt, MirrorQuality::standard);
    ASSERT_TRUE(waitFor([&] { return display.canUseClipboard() && display.volumeSupport()->has_value(); }));
    ASSERT_EQ(*display.role(), Role::control);
    const auto pushed = exchange(MirrorClipboardValue::text("before"));
    ASSERT_TRUE(pushed && pushed->ok());

    // The host's user withdraws its permission to post input. Its clipboard
    // check (every second) tells the viewer first, then its volume reading
    // (every two): the viewer watches and is told why.
    host.setInputPermission(false);
    host.timers.fireMatching([](const auto& info) { return info.nextDelay() == 1s; });
    ASSERT_TRUE(waitFor([&] { return display.isClipboardRevoked(); }));
    EXPECT_EQ(*display.clipboardCapability(), std::optional(Capability::revoked));
    EXPECT_FALSE(display.canUseClipboard());
    for (const auto& value :
         {std::optional(MirrorClipboardValue::text("after")), std::optional<MirrorClipboardValue>()}) {
      const auto refused = refusal(value);
      ASSERT_TRUE(refused) << "refused without asking the host";
      EXPECT_EQ(refused->error(), unavailable);
    }
    host.timers.fireMatching([](const auto& info) { return info.nextDelay() == 2s; });
    ASSERT_TRUE(waitFor([&] { return *display.role() == Role::view; }));
    EXPECT_TRUE(*display.inputRevocationNotice());

    // Given back, the viewer controls the host again, but the clipboard stays
    // revoked as long as this connection lasts.
    host.setInputPermission(true);
    host.timers.fireMatching([](const auto& info) { return info.nextDelay() == 2s; });
    ASSERT_TRUE(waitFor([&] { return *display.role() == Role::control; }));
    EXPECT_FALSE(*display.inputRevocationNotice());
    EXPECT_TRUE(display.isClipboardRevoked());
    const auto refused = refusal(MirrorClipboardValue::text("still"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), unavailable);

    display.closeFromScreen();
    EXPECT_FALSE(display.clipboardCapability()->has_value());
  }

  // The next connection starts from the host's new word.
  LiveHost host(xvfb_->display());
  const auto values = host.start();
  ASSERT_TRUE(values);
  display.connect(*values, std::nullopt, MirrorQuality::standard);
  ASSERT_TRUE(waitFor([&] { return display.canUseClipboard(); }));
  EXPECT_FALSE(display.isClipboardRevoked());
  const auto pushed = exchange(MirrorClipboardValue::text("next time"));
  ASSERT_TRUE(pushed && pushed->ok());
}

// Two monitors side by side on one X screen, red on the left, blue on the
// right; every connection by the pair is handed to a fresh host session, as
// the host's pair listener does.
class MirrorDisplayLiveHostMonitorsTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(640, 480, "the display controller switching a real host's monitors",
                   {"LEFT 320/80x480/120+0+0 screen", "RIGHT 320/80x480/120+320+0 none"})) {
      return;
    }
    painter_ = std::make_unique<hosttest::ScreenPainter>(xvfb_->display(), 0, 0, 640, 480);
    ASSERT_TRUE(painter_->ready());
    painter_->fill(0, 0, 320, 480, {230, 30, 30});
    painter_->fill(320, 0, 320, 480, {30, 40, 220});
  }

  bool waitFor(const std::function<bool()>& done) { return rig_.loop->runUntil(done, 20s); }
  // Connected with the new attempt's picture up (no switch pending).
  bool waitForPicture() {
    return waitFor([&] {
      return *rig_.display->state() == State::connected && !rig_.display->switching()->has_value();
    });
  }
  // The next connection by the pair goes to a new host session.
  void nextHost() {
    hosts_.push_back(std::make_unique<LiveHost>(xvfb_->display()));
    listener_.answer(TestPairListener::Answer::handOver, hosts_.back()->session);
  }

  std::unique_ptr<hosttest::ScreenPainter> painter_;
  DisplayRig rig_;
  TestPairListener listener_;
  std::vector<std::unique_ptr<LiveHost>> hosts_;
  const std::uint32_t left_ = platform::captureDisplayIdentifier("LEFT");
  const std::uint32_t right_ = platform::captureDisplayIdentifier("RIGHT");
};

TEST_F(MirrorDisplayLiveHostMonitorsTest, ChoosesAMonitorAllMonitorsAndAQualityAndComesBackAfterSleep) {
  MirrorDisplay& display = *rig_.display;
  std::optional<MirrorDevicePair> pair;
  std::vector<MirrorDisplayChoice> chosen;
  std::vector<MirrorQuality> qualities;
  MacStoreCallbacks store;
  store.onPaired = [&](const MirrorDevicePair& paired) { pair = paired; };
  store.onDisplayChosen = [&](ByteView, const MirrorDisplayChoice& choice) { chosen.push_back(choice); };
  store.onQualityChosen = [&](ByteView, MirrorQuality quality) { qualities.push_back(quality); };
  display.bindStore(std::move(store));
  {
    LiveHost host(xvfb_->display(), std::nullopt, MirrorHostSession::Pairing{hostMac, 60s});
    host.storePairsWith(listener_);
    const auto values = host.start();
    ASSERT_TRUE(values);
    display.connect(*values, MirrorDeviceKind::mac, MirrorQuality::standard);
    ASSERT_TRUE(waitFor([&] { return pair.has_value(); }));
    display.closeFromScreen();
  }

  // The right monitor, as remembered for the pair.
  nextHost();
  display.connect(*pair, MirrorDisplayChoice::display(right_), MirrorQuality::standard);
  ASSERT_TRUE(waitForPicture());
  ASSERT_TRUE(waitFor([&] { return display.displays()->has_value(); }));
  EXPECT_EQ(display.activeChoice(), MirrorDisplayChoice::display(right_));
  EXPECT_EQ(*display.screenSize(), (MirrorContentSize{320, 480}));
  EXPECT_TRUE(display.canSwitchDisplays());
  ASSERT_TRUE(display.canShowAll());

  // The left one: a switch that reconnects.
  nextHost();
  display.chooseDisplay(left_);
  EXPECT_EQ(display.switching()->value(), MirrorDisplayChoice::display(left_));
  ASSERT_TRUE(waitForPicture());
  ASSERT_TRUE(waitFor([&] { return display.activeChoice() == MirrorDisplayChoice::display(left_); }));

  // All of them, composed into one picture.
  nextHost();
  display.showAllDisplays();
  ASSERT_TRUE(waitForPicture());
  ASSERT_TRUE(waitFor([&] { return display.activeChoice() == MirrorDisplayChoice::all(); }));
  EXPECT_EQ(*display.screenSize(), (MirrorContentSize{640, 480}));
  EXPECT_EQ(chosen, (std::vector{MirrorDisplayChoice::display(left_), MirrorDisplayChoice::all()}));

  // Another quality reconnects to the same choice.
  nextHost();
  display.chooseQuality(MirrorQuality::saver);
  ASSERT_TRUE(waitForPicture());
  EXPECT_EQ(qualities, std::vector{MirrorQuality::saver});
  ASSERT_TRUE(waitFor([&] { return display.activeChoice() == MirrorDisplayChoice::all(); }));

  // Sleep closes the connection; the host restarts meanwhile; the wake
  // reconnects to all displays.
  viewertest::SleepHoldWatch sleep;
  display.willSleep(sleep.hold());
  ASSERT_TRUE(waitFor([&] { return sleep.released(); }));
  EXPECT_EQ(*display.state(), State::idle);
  EXPECT_TRUE(hosts_.back()->waitForEnded());
  hosts_.clear();
  nextHost();
  display.didWake();
  ASSERT_TRUE(waitForPicture());
  ASSERT_TRUE(waitFor([&] { return display.activeChoice() == MirrorDisplayChoice::all(); }));
  EXPECT_EQ(*display.screenSize(), (MirrorContentSize{640, 480}));
}

}  // namespace
}  // namespace velmoria
