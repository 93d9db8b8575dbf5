#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto timerEventWait = 10s;

// Counts timer firings and lets the test wait for a number of them.
class FireCounter {
 public:
  void fire() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timerEventWait, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Lets `delay` pass on `queue`'s clock: a one-shot timer of its own fires
// then, and a queue's timers fire in the order of their deadlines, so any
// firing due before has had its turn once this returns.
bool letPass(DispatchQueue& queue, DispatchDuration delay) {
  FireCounter witness;
  auto timer = queue.makeTimer([&] { witness.fire(); });
  timer->schedule(delay);
  const bool passed = witness.waitFor(1);
  queue.sync([&] { timer.reset(); });
  return passed;
}

TEST(DispatchTimerTests, RepeatsOnItsQueueUntilCancelled) {
  auto queue = DispatchQueue::create("test.timer");
  FireCounter counter;
  std::atomic<bool> onQueue{true};
  std::shared_ptr<DispatchTimer> timer;
  timer = queue->makeTimer([&] {
    if (!queue->isCurrent()) onQueue = false;
    counter.fire();
    if (counter.count() == 3) timer->cancel();  // cancelled by its own handler
  });
  timer->schedule(1ms, 5ms);
  ASSERT_TRUE(counter.waitFor(3));
  ASSERT_TRUE(letPass(*queue, 50ms));  // ten intervals: none may fire
  EXPECT_EQ(counter.count(), 3);
  EXPECT_TRUE(onQueue);
}

TEST(DispatchTimerTests, WithoutIntervalFiresOnce) {
  auto queue = DispatchQueue::create("test.oneshot");
  for (auto interval :
       {std::optional<DispatchDuration>{}, std::optional<DispatchDuration>{DispatchDuration::zero()}}) {
    FireCounter counter;
    auto timer = queue->makeTimer([&] { counter.fire(); });
    timer->schedule(1ms, interval);
    ASSERT_TRUE(counter.waitFor(1));
    ASSERT_TRUE(letPass(*queue, 30ms));
    EXPECT_EQ(counter.count(), 1);
  }
}

TEST(DispatchTimerTests, RescheduleReplacesTheEarlierSchedule) {
  auto queue = DispatchQueue::create("test.reschedule");
  FireCounter counter;
  auto timer = queue->makeTimer([&] { counter.fire(); });
  timer->schedule(1h, 1h);
  timer->schedule(1ms);  // the hour-long schedule is gone; this one fires once
  ASSERT_TRUE(counter.waitFor(1));

  // A reschedule made from the handler's queue after firing arms it again.
  queue->sync([&] { timer->schedule(1ms, 2ms); });
  ASSERT_TRUE(counter.waitFor(4));
  queue->sync([&] { timer->cancel(); });
  int after = counter.count();
  ASSERT_TRUE(letPass(*queue, 30ms));
  EXPECT_EQ(counter.count(), after);
}

TEST(DispatchTimerTests, CancelledTimerNeverFiresEvenWhenDue) {
  auto queue = DispatchQueue::create("test.timer.cancel");
  FireCounter counter;
  auto timer = queue->makeTimer([&] { counter.fire(); });
  // Due at once (its deadline lies in the past) while the queue is busy; the
  // cancel comes before the queue is free.
  queue->sync([&] {
    timer->schedule(dispatchNow() - 1s, 1ms);
    timer->cancel();
  });
  ASSERT_TRUE(letPass(*queue, 20ms));
  EXPECT_EQ(counter.count(), 0);
}

TEST(DispatchTimerTests, ReleasedTimerStopsFiring) {
  auto queue = DispatchQueue::create("test.timer.release");
  FireCounter counter;
  auto timer = queue->makeTimer([&] { counter.fire(); });
  timer->schedule(1ms, 2ms);
  ASSERT_TRUE(counter.waitFor(1));
  queue->sync([&] { timer.reset(); });
  int after = counter.count();
  ASSERT_TRUE(letPass(*queue, 30ms));
  EXPECT_EQ(counter.count(), after);
}

TEST(DispatchTimerTests, OutlivingItsQueueIsHarmless) {
  std::shared_ptr<DispatchTimer> timer;
  {
    auto queue = DispatchQueue::create("test.timer.orphan");
    timer = queue->makeTimer([] { FAIL() << "fired after its queue was released"; });
    timer->schedule(1h, 1h);
  }
  timer->schedule(1ms);  // no queue any more: nothing happens
  timer->cancel();
  std::this_thread::sleep_for(10ms);
}

}  // namespace
}  // namespace velmoria::platform
