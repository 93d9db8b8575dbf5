/*
 * Makes one-shot timers that run their work on the main queue once a continuous clock passes a
 * deadline. Each wait sleeps in steps of at most `poll` on a shared worker queue and reads the
 * clock again after each step, and the returned function cancels it.
 */
#include "VelmoriaMirrorHost/Controller/MirrorContinuousTimer.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

namespace {

// One wait: re-armed on the worker queue until the continuous clock reaches
// the deadline, so that time spent asleep counts.
struct ContinuousWait : std::enable_shared_from_this<ContinuousWait> {
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<platform::MainQueue> main;
  std::shared_ptr<platform::DispatchQueue> queue;
  std::chrono::nanoseconds deadline{};
  std::chrono::nanoseconds poll{};
  std::function<void()> work;
  std::atomic<bool> cancelled{false};
  std::shared_ptr<platform::DispatchWorkItem> next;  // on the queue

  void arm() {
    // With 100 s left and a poll of 30 s, the steps are 30, 30, 30 and 10 s. If the machine sleeps
    // past the deadline, the next step finds nothing left and fires.
    const auto left = deadline - clock->continuous();
    if (left <= std::chrono::nanoseconds::zero()) {
      main->post([self = shared_from_this()] {
        // The exchange lets the work run once at most, and not at all if a cancel came after the
        // post.
        if (!self->cancelled.exchange(true) && self->work) self->work();
      });
      return;
    }
    // Weak, so between steps the wait lives only through the cancel function given to the caller.
    // If that is dropped, the wait ends without running its work.
    next = queue->after(std::min(left, poll), [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && !self->cancelled) self->arm();
    });
  }
};

}  // namespace

MirrorContinuousTimer mirrorContinuousTimer(std::shared_ptr<platform::Clock> clock,
                                            std::shared_ptr<platform::MainQueue> main,
                                            std::chrono::nanoseconds poll) {
  auto queue = platform::DispatchQueue::create("mirror.host.expiry");
  return [clock, main, poll, queue](std::chrono::nanoseconds delay, std::function<void()> work) {
    auto wait = std::make_shared<ContinuousWait>();
    wait->clock = clock;
    wait->main = main;
    wait->queue = queue;
    // Taken at the call, so time spent queued before arm does not lengthen the wait.
    wait->deadline = clock->continuous() + delay;
    wait->poll = poll;
    wait->work = std::move(work);
    queue->async([wait] { wait->arm(); });
    return std::function<void()>([wait] {
      wait->cancelled = true;
      // `next` is written by arm on this queue, so it is read and cancelled there too. The flag
      // above already takes effect at once.
      wait->queue->async([wait] {
        if (wait->next) wait->next->cancel();
        wait->work = nullptr;
      });
    });
  };
}

}  // namespace velmoria
