#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirrorHost/Composite/MirrorCompositeHooks.h"

namespace velmoria::testing {

// Delayed work that runs only when the test fires it (on the queue it was
// meant for). Remembers the queue, so the test can wait for it to go idle.
// The schedule it hands out holds what it records, so a composition that
// outlives the scheduler schedules into nothing.
class ManualScheduler {
 public:
  struct Entry {
    platform::DispatchDuration delay;
    std::function<void()> work;
  };

  ManualScheduler() = default;
  // Drops the work never fired (and what it holds).
  ~ManualScheduler();
  ManualScheduler(const ManualScheduler&) = delete;
  ManualScheduler& operator=(const ManualScheduler&) = delete;

  MirrorCompositeHooks::Schedule schedule();

  // Delays asked for so far and not yet fired, in order.
  std::vector<platform::DispatchDuration> pendingDelays() const;
  // Fires (hands to its queue) every pending entry of exactly `delay`;
  // answers how many.
  int fire(platform::DispatchDuration delay);
  // Waits until something was scheduled, so the queue is known.
  void waitForQueue() const;
  // Waits until the queue has run everything handed to it, repeatedly, so
  // that work it queued in turn has run too.
  void settle() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::weak_ptr<platform::DispatchQueue> queue;
    std::vector<Entry> entries;
  };
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velmoria::testing
