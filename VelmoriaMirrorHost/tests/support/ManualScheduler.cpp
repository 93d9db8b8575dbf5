/*
 * Collects delayed work in a shared record and hands it to its queue when the test fires that
 * delay. The record keeps only a weak reference to the queue, so the scheduler does not keep it
 * alive. Firing also settles the queue, so the effects can be checked right after.
 */
#include "ManualScheduler.h"

#include <chrono>

namespace velmoria::testing {

ManualScheduler::~ManualScheduler() {
  // Declared before the lock and so destroyed after it: what the dropped work holds is released
  // with the mutex free.
  std::vector<Entry> dropped;
  std::lock_guard lock(shared_->mutex);
  dropped.swap(shared_->entries);
}

MirrorCompositeHooks::Schedule ManualScheduler::schedule() {
  return [shared = shared_](platform::DispatchQueue& queue, platform::DispatchDuration delay,
                            std::function<void()> work) {
    {
      std::lock_guard lock(shared->mutex);
      shared->queue = queue.shared_from_this();
      shared->entries.push_back({delay, std::move(work)});
    }
    shared->changed.notify_all();
  };
}

std::vector<platform::DispatchDuration> ManualScheduler::pendingDelays() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<platform::DispatchDuration> delays;
  for (const auto& entry : shared_->entries) delays.push_back(entry.delay);
  return delays;
}

int ManualScheduler::fire(platform::DispatchDuration delay) {
  std::vector<std::function<void()>> due;
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(shared_->mutex);
    queue = shared_->queue.lock();
    auto& entries = shared_->entries;
    for (auto it = entries.begin(); it != entries.end();) {
      // Compares the delay asked for, not time passed: firing 100 ms leaves a 200 ms entry
      // pending.
      if (it->delay == delay) {
        due.push_back(std::move(it->work));
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (queue) {
    for (auto& work : due) queue->async(std::move(work));
  }
  settle();
  // Moving the work out leaves the vector's size as it was. Entries whose queue is gone are
  // counted too, though they never run.
  return static_cast<int>(due.size());
}

void ManualScheduler::waitForQueue() const {
  std::unique_lock lock(shared_->mutex);
  // Gives up after 20 seconds without reporting it.
  shared_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return !shared_->queue.expired(); });
}

void ManualScheduler::settle() const {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(shared_->mutex);
    queue = shared_->queue.lock();
  }
  if (!queue) return;
  // Work queued by work: a few rounds reach the end of every chain these tests make.
  for (int round = 0; round < 8; ++round) queue->sync([] {});
}

}  // namespace velmoria::testing
