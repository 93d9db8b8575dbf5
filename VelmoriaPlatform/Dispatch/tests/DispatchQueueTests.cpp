#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Dispatch/OnCallersQueue.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

// Generous: only a hung or broken queue takes this long.
constexpr auto eventWait = 10s;

// Collects values from any thread and lets the test wait for a count.
class Recorder {
 public:
  void add(int value) {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
    changed_.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] { return values_.size() >= count; });
  }
  std::vector<int> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> values_;
};

// Waits until everything queued on `queue` before the call has run.
void drain(const std::shared_ptr<DispatchQueue>& queue) {
  queue->sync([] {});
}

TEST(DispatchQueueTests, AsyncWorkRunsInSubmissionOrderOnTheQueue) {
  auto queue = DispatchQueue::create("test.order");
  EXPECT_EQ(queue->label(), "test.order");
  Recorder recorder;
  std::atomic<bool> allOnQueue{true};
  // Two submitting threads: each one's items keep their relative order.
  auto submit = [&](int base) {
    for (int i = 0; i < 500; ++i) {
      queue->async([&, value = base + i] {
        if (!queue->isCurrent()) allOnQueue = false;
        recorder.add(value);
      });
    }
  };
  std::thread other(submit, 10000);
  submit(0);
  other.join();
  ASSERT_TRUE(recorder.waitFor(1000));
  EXPECT_TRUE(allOnQueue);
  int lastLow = -1, lastHigh = 9999;
  for (int value : recorder.values()) {
    int& last = value >= 10000 ? lastHigh : lastLow;
    EXPECT_EQ(value, last + 1);
    last = value;
  }
}

TEST(DispatchQueueTests, SyncFromAnotherQueueWaitsAndReturnsTheResult) {
  auto queue = DispatchQueue::create("test.sync");
  auto caller = DispatchQueue::create("test.caller");
  std::vector<int> seen;
  queue->async([&] {
    std::this_thread::sleep_for(20ms);  // earlier work must finish before the sync body
    seen.push_back(1);
  });
  int result = caller->sync([&] {
    return queue->sync([&] {
      seen.push_back(2);
      return queue->isCurrent() && !DispatchQueue::current()->label().empty() ? 42 : -1;
    });
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTests, SyncOnTheQueueItselfRunsInline) {
  auto queue = DispatchQueue::create("test.inline");
  std::vector<int> order;
  queue->sync([&] {
    order.push_back(1);
    queue->sync([&] { order.push_back(2); });
    int inner = queue->sync([&] { return 3; });
    order.push_back(inner);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueueTests, SyncPassesAnExceptionToTheCaller) {
  auto queue = DispatchQueue::create("test.throw");
  EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(queue->sync([] { return 7; }), 7);  // the queue goes on
}

TEST(DispatchQueueTests, IsCurrentAndCurrentNameTheRunningQueue) {
  auto queue = DispatchQueue::create("test.current");
  auto other = DispatchQueue::create("test.other");
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_EQ(DispatchQueue::current(), nullptr);
  queue->sync([&] {
    EXPECT_TRUE(queue->isCurrent());
    EXPECT_FALSE(other->isCurrent());
    EXPECT_EQ(DispatchQueue::current(), queue);
  });
  other->sync([&] { EXPECT_EQ(DispatchQueue::current(), other); });
}

TEST(DispatchQueueTests, DelayedWorkRunsInDeadlineOrder) {
  auto queue = DispatchQueue::create("test.after");
  Recorder recorder;
  // Deadlines from one instant, and the queue held until all are given, so
  // that a slow test thread cannot change which deadline is first.
  std::promise<void> gate;
  queue->async([held = gate.get_future().share()] { held.wait(); });
  const auto base = dispatchNow();
  queue->after(base + 60ms, [&] { recorder.add(3); });
  queue->after(base + 20ms, [&] { recorder.add(1); });
  queue->after(base + 40ms, [&] { recorder.add(2); });
  queue->after(base - 1s, [&] { recorder.add(0); });  // a past deadline runs at once
  gate.set_value();
  ASSERT_TRUE(recorder.waitFor(4));
  EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(DispatchQueueTests, CancelledDelayedWorkNeverRuns) {
  auto queue = DispatchQueue::create("test.cancel");
  std::atomic<int> runs{0};
  auto released = std::make_shared<int>(0);
  std::weak_ptr<int> watch = released;

  // Cancelled long before its deadline: the work is released early, too.
  auto early = queue->after(1h, [&, keep = std::move(released)] { ++runs; });
  early->cancel();
  EXPECT_TRUE(early->isCancelled());

  // Cancelled after its deadline passed (it lies in the past) but before the
  // queue got to it.
  std::promise<void> gate;
  auto blocked = gate.get_future().share();
  queue->async([blocked] { blocked.wait(); });
  auto late = queue->after(dispatchNow() - 1s, [&] { ++runs; });
  late->cancel();
  gate.set_value();

  // Cancelled from inside a task on the queue.
  queue->async([&] {
    auto item = queue->after(0ms, [&] { ++runs; });
    item->cancel();
  });

  std::promise<void> done;
  queue->after(50ms, [&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(eventWait), std::future_status::ready);
  drain(queue);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(watch.expired());
}

TEST(DispatchQueueTests, CancelAfterTheWorkStartedDoesNotStopIt) {
  auto queue = DispatchQueue::create("test.started");
  std::promise<void> done;
  std::shared_ptr<DispatchWorkItem> item;
  std::mutex itemMutex;
  std::unique_lock hold(itemMutex);
  item = queue->after(0ms, [&] {
    std::lock_guard lock(itemMutex);
    item->cancel();
    done.set_value();
  });
  hold.unlock();
  ASSERT_EQ(done.get_future().wait_for(eventWait), std::future_status::ready);
  EXPECT_FALSE(item->isCancelled());
}

#ifdef NDEBUG
// Throws from each kind of task a queue runs: async work, delayed work and a
// timer's handler.
void throwFromEveryKindOfTask(const std::shared_ptr<DispatchQueue>& queue) {
  queue->async([] { throw std::runtime_error("async boom"); });
  queue->after(0ms, [] { throw std::logic_error("delayed boom"); });
  auto timer = queue->makeTimer([] { throw 42; });
  timer->schedule(DispatchDuration::zero());
  // The timer must outlive its firing; the queue holds it until then.
  queue->after(1h, [timer] {});
}

TEST(DispatchQueueTests, AnExceptionLeavingATaskIsLoggedWithTheLabelAndTheQueueGoesOn) {
  struct Line {
    std::string module;
    std::string text;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Line> lines;
  auto capture = std::make_optional<testsupport::ScopedLogSink>(
      [&](LogLevel, std::string_view module, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.push_back({std::string(module), std::string(line)});
        changed.notify_all();
      });
  auto queue = DispatchQueue::create("test.boundary");
  throwFromEveryKindOfTask(queue);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, eventWait, [&] { return lines.size() >= 3; }));
  }
  EXPECT_EQ(queue->sync([] { return 7; }), 7);  // later work still runs
  capture.reset();
  std::lock_guard lock(mutex);
  std::vector<std::string> expected = {"async boom", "delayed boom", "an exception of unknown type"};
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].module, "dispatch");
    EXPECT_NE(lines[i].text.find("\"test.boundary\""), std::string::npos) << lines[i].text;
    EXPECT_NE(lines[i].text.find(expected[i]), std::string::npos) << lines[i].text;
  }
}
#else
TEST(DispatchQueueTests, AnExceptionLeavingATaskStopsADebugBuildNamingTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::create("test.boundary");
        queue->async([] { throw std::runtime_error("async boom"); });
        drain(queue);
      },
      "test.boundary.*async boom");
}
#endif

TEST(DispatchQueueTests, OnCallersQueueRunsTheCompletionOnTheAskingQueueNeverInline) {
  auto asking = DispatchQueue::create("test.asking");
  auto worker = DispatchQueue::create("test.worker");
  auto fallback = DispatchQueue::create("test.fallback");
  std::promise<std::string> ran;
  std::function<void(int, std::string)> bound;
  asking->sync([&] {
    bound = onCallersQueue<int, std::string>(
        [&](int number, const std::string& text) {
          ran.set_value(DispatchQueue::current()->label() + " " + std::to_string(number) + " " + text);
        },
        fallback);
  });
  // Called on the worker's thread, while the asking queue is busy: it runs
  // there afterwards, not within the call.
  std::promise<void> gate;
  asking->async([future = gate.get_future().share()] { future.wait(); });
  worker->sync([&] { bound(5, "five"); });
  auto result = ran.get_future();
  EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
  gate.set_value();
  ASSERT_EQ(result.wait_for(eventWait), std::future_status::ready);
  EXPECT_EQ(result.get(), "test.asking 5 five");

  // From outside every queue the fallback takes it.
  std::promise<std::string> onFallback;
  auto outside = onCallersQueue<>([&] { onFallback.set_value(DispatchQueue::current()->label()); }, fallback);
  outside();
  auto fallbackResult = onFallback.get_future();
  ASSERT_EQ(fallbackResult.wait_for(eventWait), std::future_status::ready);
  EXPECT_EQ(fallbackResult.get(), "test.fallback");
}

}  // namespace
}  // namespace velmoria::platform
