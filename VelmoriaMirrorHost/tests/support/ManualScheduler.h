#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirrorHost/Composite/MirrorCompositeHooks.h"

namespace velmoria::testing {

// Delayed work that runs only when the test fires it (on the queue it was
// meant for). Remembers the queue, so the test can wait for it to go idle.
class ManualScheduler {
 public:
  struct Entry {
    platform::DispatchDuration delay;
    std::function<void()> work;
  };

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
  mutable std::mutex mutex_;
  std::weak_ptr<platform::DispatchQueue> queue_;
  std::vector<Entry> entries_;
};

}  // namespace velmoria::testing
