#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/DisplayChangeWatcher.h"
#include "VelmoriaPlatform/Capture/ScreenStream.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::nearColour;
using testsupport::pixelAt;

// Three RandR monitors on one 1920 × 1080 screen: LEFT takes over the
// output, the other two are virtual.
class CaptureMonitorsTests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(1920, 1080, "capture tests",
                   {"LEFT 960/244x1080/274+0+0 screen", "TOPRIGHT 960/244x540/137+960+0 none",
                    "BOTTOMRIGHT 960/244x540/137+960+540 none"})) {
      return;
    }
    service_ = XConnectionService::create(xvfb_->display());
    connection_ = service_->openConnection();
  }

  std::shared_ptr<XConnectionService> service_;
  std::shared_ptr<XConnection> connection_;
};

TEST_F(CaptureMonitorsTests, DisplaysAreTheMonitorsWithStableIdentifiers) {
  ASSERT_TRUE(connection_->hasRandrMonitors());
  const auto displays = readDisplays(*connection_);
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].name, "LEFT");
  EXPECT_EQ(displays[0].id, captureDisplayIdentifier("LEFT"));
  EXPECT_EQ((std::vector<int>{displays[0].x, displays[0].y, int(displays[0].width), int(displays[0].height)}),
            (std::vector<int>{0, 0, 960, 1080}));
  EXPECT_TRUE(displays[0].isMain);  // no primary output: the one at the origin
  EXPECT_EQ(displays[1].name, "TOPRIGHT");
  EXPECT_EQ((std::vector<int>{displays[1].x, displays[1].y, int(displays[1].width), int(displays[1].height)}),
            (std::vector<int>{960, 0, 960, 540}));
  EXPECT_FALSE(displays[1].isMain);
  EXPECT_EQ(displays[2].name, "BOTTOMRIGHT");
  EXPECT_EQ(displays[2].y, 540);
  for (const auto& display : displays) {
    EXPECT_FALSE(display.isBuiltIn);
    EXPECT_EQ(display.mirrors, 0u);
  }

  // A monitor made again elsewhere keeps its identifier.
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  ASSERT_EQ(xvfb_->run("xrandr --setmonitor TOPRIGHT 960/244x540/137+960+100 none >/dev/null"), 0);
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  ASSERT_EQ(xvfb_->run("xrandr --setmonitor BOTTOMRIGHT 960/244x440/137+960+640 none >/dev/null"), 0);
  const auto moved = readDisplays(*connection_);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[1].id, displays[1].id);
  EXPECT_EQ(moved[1].y, 100);
  EXPECT_EQ(moved[2].id, displays[2].id);
}

// X11 reports a change only once it happened: the first notice of it stands
// for its beginning as well.
TEST_F(CaptureMonitorsTests, WatcherReportsARemovedMonitorAndStopsWhenReleased) {
  using Phase = DisplayChangeWatcher::Phase;
  testsupport::Collected<Phase> phases;
  auto watcher = DisplayChangeWatcher::start(*service_, phases.adder());
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  EXPECT_TRUE(phases.waitFor([](const std::vector<Phase>& seen) {
    return std::find(seen.begin(), seen.end(), Phase::finished) != seen.end();
  }));
  const auto seenPhases = phases.items();
  ASSERT_FALSE(seenPhases.empty());
  EXPECT_EQ(seenPhases.front(), Phase::beginning) << "the beginning comes first";
  EXPECT_EQ(std::count(seenPhases.begin(), seenPhases.end(), Phase::beginning), 1);

  // Released, it reports nothing more: another watcher, still running, hears
  // of the next change.
  watcher.reset();
  const std::size_t seen = phases.size();
  testsupport::Collected<Phase> witness;
  auto other = DisplayChangeWatcher::start(*service_, witness.adder());
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  EXPECT_TRUE(witness.waitForCount(1));
  EXPECT_TRUE(phases.staysAt(seen, testsupport::quietSpell)) << "a call after the release";
}

// Released from within the beginning of a change, the watcher does not
// report that change as finished (run under AddressSanitizer).
TEST_F(CaptureMonitorsTests, AWatcherReleasedAsAChangeBeginsReportsNothingMore) {
  std::atomic<int> seen{0};
  auto sentinel = DisplayChangeWatcher::start(*service_, [&](DisplayChangeWatcher::Phase phase) {
    if (phase == DisplayChangeWatcher::Phase::finished) ++seen;
  });
  std::mutex mutex;
  std::unique_ptr<DisplayChangeWatcher> watcher;
  std::atomic<int> calls{0};
  {
    std::lock_guard lock(mutex);
    watcher = DisplayChangeWatcher::start(*service_, [&](DisplayChangeWatcher::Phase phase) {
      ++calls;
      if (phase != DisplayChangeWatcher::Phase::beginning) return;
      std::lock_guard lock(mutex);
      watcher.reset();
    });
  }
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  // The sentinel seeing a later change means the released watcher would have
  // reported the first one by now.
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.load() >= 1; }));
  const int before = seen.load();
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.load() > before; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(watcher, nullptr);
  }
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(CaptureMonitorsTests, DisplayStreamShowsItsMonitorAndEndsWhenItIsRemoved) {
  testsupport::XPainter painter(xvfb_->display());
  painter.window(0, 0, 1920, 1080, 0x2040c0);
  painter.window(960, 540, 960, 540, 0xd02020);  // fills BOTTOMRIGHT
  painter.warpPointer(0, 0);
  const auto displays = readDisplays(*connection_);
  ASSERT_EQ(displays.size(), 3u);

  auto queue = DispatchQueue::create("mirror.capture");
  auto sink = std::make_shared<testsupport::FrameSink>();
  testsupport::Collected<CaptureError::Kind> stopped;
  ScreenStreamConfiguration configuration;
  configuration.width = 480;
  configuration.height = 270;
  auto stream =
      ScreenStream::create(connection_, ScreenStreamFilter::display(displays[2].id), configuration, queue,
                           [add = stopped.adder()](const auto&, const CaptureError& e) { add(e.kind()); });
  stream->setOutputHandler([sink](const auto&, PixelBufferRef frame) { sink->push(std::move(frame)); });
  testsupport::Collected<bool> started;
  stream->startCapture(
      [add = started.adder()](const Result<void, CaptureError>& result) { add(result.ok()); });
  ASSERT_TRUE(started.waitForCount(1));
  ASSERT_TRUE(started.items().front());

  auto frame = sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 240, 135), 0xd02020); });
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 480);
  EXPECT_TRUE(nearColour(pixelAt(*frame, 2, 2), 0xd02020));
  frame.reset();

  // Changes on another monitor do not make frames of this one: after one on
  // LEFT, nothing comes, and a change on BOTTOMRIGHT brings one frame.
  painter.window(960, 540, 100, 100, 0xe0d010);
  ASSERT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 20, 20), 0xe0d010); }),
            nullptr);
  const int settled = sink->count();
  painter.window(100, 100, 200, 200, 0x20b040);
  EXPECT_TRUE(sink->staysAt(settled)) << "a frame for a change on another monitor";
  painter.window(960, 540, 100, 100, 0x20b040);
  ASSERT_NE(sink->waitFor([](const PixelBuffer& f) { return nearColour(pixelAt(f, 20, 20), 0x20b040); }),
            nullptr);
  EXPECT_EQ(sink->count(), settled + 1);

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  ASSERT_TRUE(stopped.waitForCount(1));
  EXPECT_EQ(stopped.items().front(), CaptureError::Kind::displayRemoved);
  EXPECT_FALSE(stream->isCapturing());
  // The stream finishes on its queue, which ends before the X server does.
  stream.reset();
  testsupport::releaseQueue(std::move(queue));
}

}  // namespace
}  // namespace velmoria::platform
