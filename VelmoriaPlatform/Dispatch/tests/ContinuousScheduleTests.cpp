#include "VelmoriaPlatform/Dispatch/ContinuousSchedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::Collected;

// A hand-moved clock that records every read of its continuous time, so a
// test can wait for the schedule to have looked at it.
class WatchedClock : public Clock {
 public:
  std::chrono::nanoseconds uptime() const override { return clock.uptime(); }
  std::chrono::nanoseconds continuous() const override {
    reads.add(1);
    return clock.continuous();
  }
  // Waits until the schedule has read the clock `count` more times.
  bool waitForReads(std::size_t count) const { return reads.waitForCount(reads.size() + count); }

  ManualClock clock;
  mutable Collected<int> reads;
};

struct Harness {
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("test.continuous");
  std::shared_ptr<WatchedClock> clock = std::make_shared<WatchedClock>();
  // Checks every millisecond of real time, so that the tests move fast.
  ContinuousSchedule schedule = continuousSchedule(queue, clock, 1ms);
  Collected<int> ran;
};

TEST(ContinuousScheduleTests, RunsOnceTheContinuousClockReachesTheDeadlineAlsoWhileAsleep) {
  Harness harness;
  harness.schedule(10s, [&harness] {
    EXPECT_TRUE(harness.queue->isCurrent());
    harness.ran.add(1);
  });
  ASSERT_TRUE(harness.clock->waitForReads(3));
  // Nine seconds asleep: the uptime clock stands still, the continuous one moves.
  harness.clock->clock.sleep(9s);
  ASSERT_TRUE(harness.clock->waitForReads(3));
  EXPECT_EQ(harness.ran.size(), 0u);

  harness.clock->clock.advance(1s);
  ASSERT_TRUE(harness.ran.waitForCount(1));
  harness.queue->sync([] {});
  EXPECT_EQ(harness.ran.size(), 1u);
}

TEST(ContinuousScheduleTests, CancelledWorkNeverRuns) {
  Harness harness;
  auto cancel = harness.schedule(10s, [add = harness.ran.adder()] { add(1); });
  // Keeps reading the clock every millisecond, as the first one would.
  harness.schedule(60s, [add = harness.ran.adder()] { add(2); });
  ASSERT_TRUE(harness.clock->waitForReads(2));
  cancel();
  harness.clock->clock.advance(10s);
  ASSERT_TRUE(harness.clock->waitForReads(5));
  harness.queue->sync([] {});
  EXPECT_EQ(harness.ran.size(), 0u);
  harness.clock->clock.advance(50s);
  ASSERT_TRUE(harness.ran.waitForCount(1));
  EXPECT_EQ(harness.ran.items(), std::vector{2});
  cancel();  // after the fact: nothing happens
}

// A test main loop that tells when work was handed to it.
class WatchedMainLoop : public TestMainLoop {
 public:
  void post(std::function<void()> work) override {
    TestMainLoop::post(std::move(work));
    posted.add(1);
  }
  Collected<int> posted;
};

struct MainHarness {
  std::shared_ptr<WatchedMainLoop> main = std::make_shared<WatchedMainLoop>();
  std::shared_ptr<WatchedClock> clock = std::make_shared<WatchedClock>();
  ContinuousSchedule schedule = continuousScheduleOnMain(main, clock, "test.continuous.checks", 1ms);
};

TEST(ContinuousScheduleTests, OnMainRunsOnTheMainThreadOnceTheSleepPassedTheDeadline) {
  MainHarness harness;
  std::vector<bool> ranOnMain;
  harness.schedule(60s, [&] { ranOnMain.push_back(harness.main->isMainThread()); });
  ASSERT_TRUE(harness.clock->waitForReads(3));
  harness.main->runUntilIdle();
  EXPECT_TRUE(ranOnMain.empty());

  harness.clock->clock.sleep(60s);
  ASSERT_TRUE(harness.main->runUntil([&] { return !ranOnMain.empty(); }));
  EXPECT_EQ(ranOnMain, std::vector{true});
}

TEST(ContinuousScheduleTests, OnMainCancelledAfterTheHandOverStillNeverRuns) {
  MainHarness harness;
  int ran = 0;
  auto cancel = harness.schedule(10s, [&] { ++ran; });
  harness.clock->clock.sleep(10s);
  // Due and handed to the main loop, which has not run it yet.
  ASSERT_TRUE(harness.main->posted.waitForCount(1));
  cancel();
  harness.main->runUntilIdle();
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace velmoria::platform
