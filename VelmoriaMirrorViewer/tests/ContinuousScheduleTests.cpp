#include "VelmoriaMirrorViewer/Session/ContinuousSchedule.h"

#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using viewertest::Recorder;

// A hand-moved clock that records every read of its continuous time, so a
// test can wait for the schedule to have looked at it.
class WatchedClock : public platform::Clock {
 public:
  std::chrono::nanoseconds uptime() const override { return clock.uptime(); }
  std::chrono::nanoseconds continuous() const override {
    reads.add(1);
    return clock.continuous();
  }
  // Waits until the schedule has read the clock `count` more times.
  bool waitForReads(std::size_t count) const { return reads.waitForCount(reads.size() + count); }

  platform::ManualClock clock;
  mutable Recorder<int> reads;
};

struct Harness {
  std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::create("test.continuous");
  std::shared_ptr<WatchedClock> clock = std::make_shared<WatchedClock>();
  // Checks every millisecond of real time, so that the tests move fast.
  ContinuousSchedule schedule = continuousSchedule(queue, clock, 1ms);
  Recorder<int> ran;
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

}  // namespace
}  // namespace velmoria
