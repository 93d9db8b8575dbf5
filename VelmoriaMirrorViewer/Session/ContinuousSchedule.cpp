/*
 * Runs work after a delay by polling the continuous clock in short steps. Each call of the
 * returned function makes one Deadline, whose check rearms itself on the queue until the due time
 * and then runs the work. An atomic phase settles the contest between starting and cancelling.
 */
#include "VelmoriaMirrorViewer/Session/ContinuousSchedule.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

namespace velmoria {

namespace {

// One deadline: checked on the queue until it has passed or been cancelled.
struct Deadline : std::enable_shared_from_this<Deadline> {
  std::weak_ptr<platform::DispatchQueue> queue;
  std::shared_ptr<platform::Clock> clock;
  std::chrono::nanoseconds checkInterval{};
  std::chrono::nanoseconds due{};  // on the continuous clock
  std::function<void()> work;      // touched on the queue only

  // Both started and cancelled are final, and each is entered only by a compare-exchange from
  // waiting, so just one of them can win.
  enum Phase : int { waiting, started, cancelled };
  std::atomic<int> phase{waiting};
  std::mutex mutex;  // guards pending
  std::shared_ptr<platform::DispatchWorkItem> pending;

  void check() {
    if (phase != waiting) return;
    const std::chrono::nanoseconds left = due - clock->continuous();
    // With a 1 s interval and a 2.5 s delay, the waits are about 1 s, 1 s and 0.5 s.
    if (left > std::chrono::nanoseconds::zero()) return arm(std::min(left, checkInterval));
    int expected = waiting;
    if (!phase.compare_exchange_strong(expected, started)) return;
    // Released before it runs: the work may hold what holds this deadline.
    auto run = std::move(work);
    // A moved-from std::function may still hold its target, so it is emptied explicitly.
    work = nullptr;
    run();
  }

  void arm(std::chrono::nanoseconds delay) {
    auto target = queue.lock();
    if (!target) return;
    std::lock_guard lock(mutex);
    // Looked at again under the mutex: cancel changes the phase before it locks, so either this
    // sees the change or cancel finds the new item in pending.
    if (phase != waiting) return;
    pending = target->after(delay, [self = shared_from_this()] { self->check(); });
  }

  void cancel() {
    int expected = waiting;
    if (!phase.compare_exchange_strong(expected, cancelled)) return;
    std::shared_ptr<platform::DispatchWorkItem> item;
    {
      std::lock_guard lock(mutex);
      item = std::move(pending);
    }
    if (item) item->cancel();
  }
};

}  // namespace

ContinuousSchedule continuousSchedule(std::weak_ptr<platform::DispatchQueue> queue,
                                      std::shared_ptr<platform::Clock> clock,
                                      std::chrono::nanoseconds checkInterval) {
  return [queue = std::move(queue), clock = std::move(clock), checkInterval](
             std::chrono::duration<double> delay, std::function<void()> work) -> std::function<void()> {
    auto deadline = std::make_shared<Deadline>();
    deadline->queue = queue;
    deadline->clock = clock;
    deadline->checkInterval = checkInterval;
    deadline->due = clock->continuous() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    deadline->work = std::move(work);
    // Arming comes last, because the check may run on the queue at once and reads the fields set
    // above.
    deadline->arm(std::min(std::chrono::duration_cast<std::chrono::nanoseconds>(delay), checkInterval));
    return [weak = std::weak_ptr<Deadline>(deadline)] {
      if (auto live = weak.lock()) live->cancel();
    };
  };
}

}  // namespace velmoria
