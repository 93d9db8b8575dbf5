// The viewer's input reaching a window of the host's X server through a real
// host session: only while the viewer holds control, let go of when it loses
// control, and held keys repeated by the host at the rate XKB is set to.
#include <gtest/gtest.h>

#include <chrono>

#include "VelmoriaPlatform/Input/tests/support/InputTestWindow.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "support/X11SessionRig.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::ManualSessionTimers;
using hosttest::MirrorTestViewer;
using hosttest::X11SessionRig;
using testsupport::InputTestWindow;

constexpr int width = 640;
constexpr int height = 480;

class HostSessionInputTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(width, height, "host session input")) return;
    ASSERT_EQ(xvfb_->run("xset r rate 300 25"), 0);
    window_ = std::make_unique<InputTestWindow>(xvfb_->display(), width, height);
    ASSERT_TRUE(window_->ready());
    rig_ = std::make_unique<X11SessionRig>(xvfb_->display());
    viewer_ = rig_->connect();
    ASSERT_TRUE(viewer_);
    ASSERT_TRUE(viewer_->waitForPictures(1)) << "input is taken once the picture streams";
  }
  void TearDown() override {
    viewer_.reset();
    rig_.reset();
  }

  void click(double x, double y) {
    viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, x, y)));
    viewer_->send(MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, false, x, y)));
  }
  bool waitForEvents(std::uint8_t type, std::size_t count) {
    return window_->waitFor([&] { return window_->eventsOfType(type).size() >= count; }, hosttest::eventWait);
  }
  void setControlled(bool controlled) {
    rig_->session->setControlledAsync(controlled);
    ASSERT_TRUE(viewer_->waitFor([&](const MirrorTestViewer::State& state) {
      const auto controls = state.of<MirrorMessage::Control>();
      return !controls.empty() && controls.back().controls == controlled;
    }));
  }

  std::unique_ptr<InputTestWindow> window_;
  std::unique_ptr<X11SessionRig> rig_;
  std::shared_ptr<MirrorTestViewer> viewer_;
};

TEST_F(HostSessionInputTest, ClicksLandWhereTheViewerPointsOnlyWhileItHoldsControl) {
  click(0.25, 0.5);
  ASSERT_TRUE(waitForEvents(XCB_BUTTON_RELEASE, 1));
  setControlled(false);
  click(0.75, 0.5);  // dropped
  // The session answers a volume request after the click, in order: then it has read the click.
  viewer_->send(MirrorMessage::volume(MirrorVolumeMessage::request(1, MirrorVolumeAction::mute)));
  ASSERT_TRUE(viewer_->waitFor([](const MirrorTestViewer::State& state) { return !state.volume().empty(); }));
  setControlled(true);
  click(0.5, 0.25);
  ASSERT_TRUE(waitForEvents(XCB_BUTTON_RELEASE, 2));
  window_->sync();
  const auto presses = window_->eventsOfType(XCB_BUTTON_PRESS);
  ASSERT_EQ(presses.size(), 2u) << "the click made without control never arrived";
  EXPECT_NEAR(presses[0].x, 160, 1);
  EXPECT_NEAR(presses[0].y, 240, 1);
  EXPECT_NEAR(presses[1].x, 320, 1);
  EXPECT_NEAR(presses[1].y, 120, 1);
}

TEST_F(HostSessionInputTest, LosingControlReleasesTheHeldKey) {
  viewer_->send(MirrorMessage::input(MirrorInputEvent::key(0, true)));  // A
  ASSERT_TRUE(waitForEvents(XCB_KEY_PRESS, 1));
  EXPECT_TRUE(window_->eventsOfType(XCB_KEY_RELEASE).empty());
  setControlled(false);
  ASSERT_TRUE(waitForEvents(XCB_KEY_RELEASE, 1));
  EXPECT_EQ(window_->eventsOfType(XCB_KEY_RELEASE).front().keysym, 'a');
}

TEST_F(HostSessionInputTest, AHeldKeyRepeatsFromTheHostAtTheXkbRateAndStopsOnRelease) {
  const auto repeating = [&](std::optional<std::chrono::nanoseconds> delay) {
    return rig_->timers.fireMatching([&](const ManualSessionTimers::Info& info) {
      return info.first == 300ms && info.interval == std::chrono::nanoseconds(40ms) &&
             (!delay || info.nextDelay() == *delay);
    });
  };
  viewer_->send(MirrorMessage::input(MirrorInputEvent::key(0, true)));
  ASSERT_TRUE(waitForEvents(XCB_KEY_PRESS, 1));
  // The session schedules the repeat once it has posted the press, which the
  // window may see first.
  hosttest::settle(rig_->session->queue());
  ASSERT_EQ(repeating(300ms), 1) << "the delay XKB was set to";
  ASSERT_EQ(repeating(40ms), 1) << "then its interval";
  ASSERT_TRUE(waitForEvents(XCB_KEY_PRESS, 3));
  for (const auto& press : window_->eventsOfType(XCB_KEY_PRESS)) EXPECT_EQ(press.keysym, 'a');

  // X reports each repeated press of a held key after a release of its own.
  ASSERT_TRUE(waitForEvents(XCB_KEY_RELEASE, 2));
  viewer_->send(MirrorMessage::input(MirrorInputEvent::key(0, false)));
  ASSERT_TRUE(waitForEvents(XCB_KEY_RELEASE, 3));
  hosttest::settle(rig_->session->queue());
  EXPECT_EQ(repeating(std::nullopt), 0) << "the repeat ended with the release";
  window_->sync();
  EXPECT_EQ(window_->eventsOfType(XCB_KEY_PRESS).size(), 3u) << "the server itself repeats nothing";
}

}  // namespace
}  // namespace velmoria
