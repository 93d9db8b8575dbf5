#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"
#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

// Three displays on a 1920 × 1080 screen: LEFT 960 × 1080 at the origin,
// TOPRIGHT and BOTTOMRIGHT 960 × 540 beside it.
class DisplayTests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    startXvfb(1920, 1080, "display tests",
              {"LEFT 960/244x1080/274+0+0 screen", "TOPRIGHT 960/244x540/137+960+0 none",
               "BOTTOMRIGHT 960/244x540/137+960+540 none"});
  }
};

TEST_F(DisplayTests, ListsTheMonitorsAsDisplays) {
  const auto displays = listActiveDisplays(xvfb_->display());
  const std::vector<MirrorRemoteDisplay> expected = {
      {platform::captureDisplayIdentifier("LEFT"), 0, 0, 960, 1080, true, false, "LEFT"},
      {platform::captureDisplayIdentifier("TOPRIGHT"), 960, 0, 960, 540, false, false, "TOPRIGHT"},
      {platform::captureDisplayIdentifier("BOTTOMRIGHT"), 960, 540, 960, 540, false, false, "BOTTOMRIGHT"},
  };
  EXPECT_EQ(displays, expected);

  const auto list = makeDisplayList(displays, expected[2].id);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->current, expected[2].id);
  EXPECT_EQ(list->displays, expected);  // already in position order

  // A clone of LEFT is not listed; the display it shows is.
  ASSERT_EQ(xvfb_->run("xrandr --setmonitor CLONE 960/244x1080/274+0+0 none >/dev/null"), 0);
  EXPECT_EQ(listActiveDisplays(xvfb_->display()), expected);
}

TEST_F(DisplayTests, WatcherCallsChangedWhenAMonitorIsRemovedUntilUnregistered) {
  std::atomic<int> changed{0};
  std::atomic<int> began{0};
  auto watcher = MirrorDisplayWatcher::create([&] { ++changed; }, [&] { ++began; }, xvfb_->display());
  ASSERT_TRUE(watcher->registered());

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  EXPECT_TRUE(waitUntil([&] { return changed.load() >= 1; }));
  EXPECT_EQ(began.load(), 0);  // X11 never announces a reconfiguration
  EXPECT_EQ(listActiveDisplays(xvfb_->display()).size(), 2u);

  watcher->unregister();
  EXPECT_FALSE(watcher->registered());
  const int seen = changed.load();
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(changed.load(), seen);
  watcher->unregister();  // at most once; a second call does nothing
}

TEST_F(DisplayTests, WatcherCanBeDroppedFromItsOwnCallback) {
  std::shared_ptr<MirrorDisplayWatcher> watcher;
  std::mutex mutex;
  std::promise<void> dropped;
  {
    std::lock_guard lock(mutex);
    watcher = MirrorDisplayWatcher::create(
        [&] {
          std::lock_guard lock(mutex);
          if (!watcher) return;
          watcher.reset();  // releases it on the watching thread
          dropped.set_value();
        },
        {}, xvfb_->display());
    ASSERT_TRUE(watcher->registered());
  }
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  EXPECT_EQ(dropped.get_future().wait_for(10s), std::future_status::ready);
  // Further changes reach no one.
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  std::this_thread::sleep_for(200ms);
}

}  // namespace
}  // namespace velmoria
