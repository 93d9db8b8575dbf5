#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "VelmoriaMirrorHost/Displays/MirrorPortalDisplayWatcher.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalCapture.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/PipeWireProducer.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria {
namespace {

using platform::testing::FakePortal;
using platform::testing::PipeWireProducer;
using namespace std::chrono_literals;

// The host's side of a Wayland desktop: a fake portal on a private bus
// sharing a PipeWire producer of the test's own (the headless wlroots
// portal cannot cast without a GPU render node).
class PortalCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = PipeWireProducer::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (const std::string reason = platform::testing::PrivateBus::skipReason(); !reason.empty())
      GTEST_SKIP() << reason;
    bus_ = std::make_unique<platform::testing::PrivateBus>();
    portal_ = std::make_unique<FakePortal>(bus_->address(), false);
    screen_ = MirrorPortalScreen::create({bus_->address(), [this] { return token_; },
                                          [this](const std::string& token) {
                                            std::lock_guard lock(mutex_);
                                            token_ = token;
                                          }});
  }

  void request() {
    std::promise<void> answered;
    screen_->request([&answered] { answered.set_value(); });
    ASSERT_EQ(answered.get_future().wait_for(20s), std::future_status::ready);
  }

  std::unique_ptr<platform::testing::PrivateBus> bus_;
  std::unique_ptr<FakePortal> portal_;
  std::shared_ptr<MirrorPortalScreen> screen_;
  std::mutex mutex_;
  std::optional<std::string> token_;
};

TEST_F(PortalCaptureTest, TheMainMonitorIsCapturedAtItsSizeUntilTheDesktopStopsSharing) {
  const std::uint32_t colours[4] = {0xc03030, 0x30b050, 0x3050c0, 0xf0f0f0};
  PipeWireProducer producer(640, 480, colours);
  const std::uint32_t node = producer.waitForNode();
  ASSERT_NE(node, 0u);
  // The main monitor sits at the origin, right of another one.
  portal_->setStreams({{99, "left", -800, 0, 800, 600}, {node, "main", 0, 0, 640, 480}});
  request();
  ASSERT_TRUE(screen_->screenCaptureAllowed());
  EXPECT_FALSE(screen_->inputPostingAllowed()) << "no remote desktop on this portal";
  EXPECT_FALSE(screen_->offersInput());
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(token_) << "the restore token is kept";
  }
  const auto displays = screen_->displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_FALSE(displays[0].isMain);
  EXPECT_TRUE(displays[1].isMain);
  EXPECT_EQ(MirrorPortalCapture::screenRect(MirrorCaptureSource::mainDisplay(), *screen_),
            (MirrorRect{0, 0, 640, 480}));
  EXPECT_EQ(MirrorPortalCapture::screenRect(MirrorCaptureSource::display(displays[0].id), *screen_),
            (MirrorRect{-800, 0, 800, 600}));
  EXPECT_FALSE(MirrorPortalCapture::screenRect(MirrorCaptureSource::window(5), *screen_));

  std::mutex mutex;
  int changes = 0;
  auto watcher = MirrorPortalDisplayWatcher::create(screen_, [&] {
    std::lock_guard lock(mutex);
    ++changes;
  });
  EXPECT_TRUE(watcher->registered());

  auto capture = MirrorPortalCapture::create(screen_);
  platform::PixelBufferRef newest;
  std::optional<std::string> stopped;
  capture->setFrameHandler([&](platform::PixelBufferRef frame) {
    std::lock_guard lock(mutex);
    newest = std::move(frame);
  });
  capture->setStopHandler([&](const MirrorCaptureError& error) {
    std::lock_guard lock(mutex);
    stopped = error.description();
  });
  std::promise<MirrorCaptureResult> started;
  // A display that is not shared falls back to the main one; 400 pixels at most on the long edge.
  capture->start(MirrorCaptureSource::display(12345), 400, 30,
                 [&](MirrorCaptureResult result) { started.set_value(std::move(result)); });
  auto future = started.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  const MirrorCaptureResult result = future.get();
  ASSERT_TRUE(result) << result.error().description();
  EXPECT_EQ(capture->pixelSize(), (MirrorPixelSize{400, 288})) << "640x480 shrunk to 400x300, sides of 16";
  EXPECT_EQ(capture->displayID(), displays[1].id);
  EXPECT_TRUE(testsupport::waitUntil([&] {
    std::lock_guard lock(mutex);
    return newest && testsupport::nearColour(testsupport::pixelAt(*newest, 100, 72), colours[0], 10) &&
           testsupport::nearColour(testsupport::pixelAt(*newest, 300, 216), colours[3], 10);
  }));

  // The user stops sharing on the desktop: the capture ends, the displays changed.
  portal_->closeSessions();
  EXPECT_TRUE(testsupport::waitUntil([&] {
    std::lock_guard lock(mutex);
    return stopped.has_value() && changes > 0;
  }));
  EXPECT_FALSE(screen_->screenCaptureAllowed());
  EXPECT_TRUE(screen_->displays().empty());

  // Windows are not shared through the portal.
  std::promise<MirrorCaptureResult> window;
  capture->start(MirrorCaptureSource::window(7), std::nullopt, 30,
                 [&](MirrorCaptureResult result) { window.set_value(std::move(result)); });
  auto windowResult = window.get_future();
  ASSERT_EQ(windowResult.wait_for(10s), std::future_status::ready);
  const MirrorCaptureResult refused = windowResult.get();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<MirrorCaptureNoDisplay>());
  watcher->unregister();
}

TEST_F(PortalCaptureTest, ADeclinedQuestionIsAskedAgainOnlyOnTheNextRequest) {
  portal_->setStreams({{7, "main", 0, 0, 640, 480}});
  portal_->setGrants(false);
  EXPECT_TRUE(screen_->offersInput()) << "not known before the portal is asked";
  request();
  EXPECT_EQ(screen_->state(), MirrorPortalScreen::State::refused);
  EXPECT_FALSE(screen_->screenCaptureAllowed());
  EXPECT_EQ(portal_->questions(), 1);
  // Known from the portal, though nothing was shared: no input is asked for.
  EXPECT_FALSE(screen_->offersInput()) << "this portal has no remote desktop";
  // The declined question's session is closed.
  EXPECT_TRUE(testsupport::waitUntil([&] { return portal_->callsOf("Close").size() == 1; }));
  // Checks read the state; they never ask.
  EXPECT_FALSE(screen_->screenCaptureAllowed());
  EXPECT_EQ(portal_->questions(), 1);

  portal_->setGrants(true);
  request();
  EXPECT_TRUE(screen_->screenCaptureAllowed());
  EXPECT_EQ(portal_->questions(), 2);
  // Switching off ends the desktop's session; on again, the kept token
  // shares without a question.
  screen_->release();
  EXPECT_FALSE(screen_->screenCaptureAllowed());
  EXPECT_TRUE(testsupport::waitUntil([&] { return portal_->callsOf("Close").size() == 2; }));
  request();
  EXPECT_TRUE(screen_->screenCaptureAllowed());
  EXPECT_EQ(portal_->questions(), 2);
}

}  // namespace
}  // namespace velmoria
