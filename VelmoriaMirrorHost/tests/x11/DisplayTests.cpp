#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"
#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

// Three displays on a 1920 × 1080 screen: LEFT 960 × 1080 at the origin,
// TOPRIGHT and BOTTOMRIGHT 960 × 540 beside it.
class DisplayTests : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(1920, 1080, "display tests",
                   {"LEFT 960/244x1080/274+0+0 screen", "TOPRIGHT 960/244x540/137+960+0 none",
                    "BOTTOMRIGHT 960/244x540/137+960+540 none"})) {
      return;
    }
    x_ = platform::XConnectionService::create(xvfb_->display());
  }

  std::shared_ptr<platform::XConnectionService> x_;
};

TEST_F(DisplayTests, ListsTheMonitorsAsDisplays) {
  const auto displays = listActiveDisplays(*x_);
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
  EXPECT_EQ(listActiveDisplays(*x_), expected);
}

TEST_F(DisplayTests, WatcherCallsChangedWhenAMonitorIsRemovedUntilUnregistered) {
  testsupport::Collected<bool> changed;
  testsupport::Collected<bool> began;
  auto watcher = MirrorDisplayWatcher::create([add = changed.adder()] { add(true); },
                                              [add = began.adder()] { add(true); }, *x_);
  ASSERT_TRUE(watcher->registered());

  ASSERT_EQ(xvfb_->run("xrandr --delmonitor TOPRIGHT >/dev/null"), 0);
  EXPECT_TRUE(changed.waitForCount(1));
  EXPECT_EQ(began.size(), 1u) << "the first notice of the change stands for its beginning";
  EXPECT_EQ(listActiveDisplays(*x_).size(), 2u);

  // Unregistered, it hears nothing more: a second watcher hears the next
  // change, the first stays silent.
  watcher->unregister();
  EXPECT_FALSE(watcher->registered());
  const std::size_t seen = changed.size();
  testsupport::Collected<bool> witness;
  auto other = MirrorDisplayWatcher::create([add = witness.adder()] { add(true); }, {}, *x_);
  ASSERT_TRUE(other->registered());
  ASSERT_EQ(xvfb_->run("xrandr --delmonitor BOTTOMRIGHT >/dev/null"), 0);
  EXPECT_TRUE(witness.waitForCount(1));
  EXPECT_TRUE(changed.staysAt(seen, testsupport::quietSpell)) << "a notice after unregister()";
  watcher->unregister();  // at most once; a second call does nothing
}

// The owner drops the watcher from within its first callback while more
// notices are already queued: none of them is delivered, and nothing of the
// released watcher is touched (run under AddressSanitizer).
TEST_F(DisplayTests, WatcherDroppedFromItsCallbackDeliversNothingQueued) {
  // A second watcher sees every change as well; once it has seen one, the
  // server has sent that change to the first watcher's connection too.
  testsupport::Collected<bool> seen;
  auto sentinel = MirrorDisplayWatcher::create([add = seen.adder()] { add(true); }, {}, *x_);
  ASSERT_TRUE(sentinel->registered());
  const auto change = [&](const std::string& command) {
    const std::size_t before = seen.size();
    ASSERT_EQ(xvfb_->run(command + " >/dev/null"), 0);
    ASSERT_TRUE(seen.waitForCount(before + 1)) << command;
  };

  std::mutex mutex;
  std::shared_ptr<MirrorDisplayWatcher> watcher;
  std::atomic<int> calls{0};
  std::promise<void> inCallback;
  std::promise<void> queued;
  {
    std::lock_guard lock(mutex);
    watcher = MirrorDisplayWatcher::create(
        [&] {
          if (++calls != 1) return;
          inCallback.set_value();
          queued.get_future().wait();
          std::lock_guard lock(mutex);
          watcher.reset();  // the owner's last reference, on the watching thread
        },
        {}, *x_);
    ASSERT_TRUE(watcher->registered());
  }

  change("xrandr --delmonitor TOPRIGHT");
  ASSERT_EQ(inCallback.get_future().wait_for(10s), std::future_status::ready);
  // While the first callback runs, three more changes queue up behind it.
  change("xrandr --setmonitor TOPRIGHT 960/244x540/137+960+0 none");
  change("xrandr --delmonitor BOTTOMRIGHT");
  change("xrandr --delmonitor TOPRIGHT");
  queued.set_value();

  // One more change after the release; the sentinel seeing it means the
  // released watcher would have seen everything by now.
  change("xrandr --setmonitor BOTTOMRIGHT 960/244x540/137+960+540 none");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(watcher, nullptr);
  }
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace velmoria
