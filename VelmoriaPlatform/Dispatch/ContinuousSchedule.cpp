/*
 * Runs work at a deadline on a clock that counts sleep, by waiting in short queue timers and
 * reading the clock after each. A call to a schedule makes one shared deadline object, which arms
 * a timer, checks the clock when it fires, then arms again or runs the work. The timer's callback
 * holds that object strongly, the cancel function only weakly. The main-queue form does its checks
 * on a private queue and adds a flag read on the main queue.
 */
#include "VelmoriaPlatform/Dispatch/ContinuousSchedule.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria::platform {

namespace {

// One deadline: checked on the queue until it has passed or been cancelled.
struct ContinuousDeadline : std::enable_shared_from_this<ContinuousDeadline> {
  std::weak_ptr<DispatchQueue> queue;
  std::shared_ptr<Clock> clock;
  std::chrono::nanoseconds checkInterval{};
  std::chrono::nanoseconds due{};  // on the continuous clock
  std::function<void()> work;      // touched on the queue only

  // The phase leaves waiting at most once, by compare-exchange, so of a racing check and cancel
  // only one wins.
  enum Phase : int { waiting, started, cancelled };
  std::atomic<int> phase{waiting};
  std::mutex mutex;  // guards pending
  std::shared_ptr<DispatchWorkItem> pending;

  void check() {
    if (phase != waiting) return;
    const std::chrono::nanoseconds left = due - clock->continuous();
    // With 2.5 s to go and a 1 s interval the waits are about 1, 1 and 0.5 s; if the machine
    // sleeps 10 s during the first, the next check finds nothing left and runs the work.
    if (left > std::chrono::nanoseconds::zero()) return arm(std::min(left, checkInterval));
    int expected = waiting;
    if (!phase.compare_exchange_strong(expected, started)) return;
    // Released before it runs: the work may hold what holds this deadline.
    auto run = std::move(work);
    work = nullptr;
    run();
  }

  void arm(std::chrono::nanoseconds delay) {
    auto target = queue.lock();
    if (!target) return;
    std::lock_guard lock(mutex);
    // Read under the mutex because cancel() sets the phase before locking: either this sees the
    // cancellation, or cancel() finds the new item in pending.
    if (phase != waiting) return;
    pending = target->after(delay, [self = shared_from_this()] { self->check(); });
  }

  void cancel() {
    int expected = waiting;
    if (!phase.compare_exchange_strong(expected, cancelled)) return;
    std::shared_ptr<DispatchWorkItem> item;
    {
      std::lock_guard lock(mutex);
      item = std::move(pending);
    }
    if (item) item->cancel();
  }
};

}  // namespace

ContinuousSchedule continuousSchedule(std::weak_ptr<DispatchQueue> queue, std::shared_ptr<Clock> clock,
                                      std::chrono::nanoseconds checkInterval) {
  return [queue = std::move(queue), clock = std::move(clock), checkInterval](
             std::chrono::duration<double> delay, std::function<void()> work) -> std::function<void()> {
    auto deadline = std::make_shared<ContinuousDeadline>();
    deadline->queue = queue;
    deadline->clock = clock;
    deadline->checkInterval = checkInterval;
    deadline->due = clock->continuous() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    deadline->work = std::move(work);
    deadline->arm(std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), checkInterval));
    return [weak = std::weak_ptr<ContinuousDeadline>(deadline)] {
      if (auto live = weak.lock()) live->cancel();
    };
  };
}

ContinuousSchedule continuousScheduleOnMain(std::shared_ptr<MainQueue> main, std::shared_ptr<Clock> clock,
                                            std::string checkLabel, std::chrono::nanoseconds checkInterval) {
  // Cancel functions do not hold this queue, so waits still pending are dropped with the last copy
  // of the schedule.
  auto checks = DispatchQueue::create(std::move(checkLabel));
  auto onChecks = continuousSchedule(checks, std::move(clock), checkInterval);
  // The schedule above holds its queue weakly: this one keeps it.
  return [checks, onChecks = std::move(onChecks), main = std::move(main)](
             std::chrono::duration<double> delay, std::function<void()> work) -> std::function<void()> {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto cancelCheck = onChecks(delay, [main, cancelled, work = std::move(work)]() mutable {
      main->post([cancelled, work = std::move(work)] {
        if (!cancelled->exchange(true)) work();
      });
    });
    return [cancelled, cancelCheck = std::move(cancelCheck)] {
      // Covers work already posted to main, which cancelCheck can no longer stop because its
      // deadline has left waiting.
      cancelled->store(true);
      cancelCheck();
    };
  };
}

}  // namespace velmoria::platform
