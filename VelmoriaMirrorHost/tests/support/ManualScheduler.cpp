#include "ManualScheduler.h"

#include <chrono>
#include <thread>

namespace velmoria::testing {

MirrorCompositeHooks::Schedule ManualScheduler::schedule() {
  return
      [this](platform::DispatchQueue& queue, platform::DispatchDuration delay, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_ = queue.shared_from_this();
        entries_.push_back({delay, std::move(work)});
      };
}

std::vector<platform::DispatchDuration> ManualScheduler::pendingDelays() const {
  std::lock_guard lock(mutex_);
  std::vector<platform::DispatchDuration> delays;
  for (const auto& entry : entries_) delays.push_back(entry.delay);
  return delays;
}

int ManualScheduler::fire(platform::DispatchDuration delay) {
  std::vector<std::function<void()>> due;
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_.lock();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->delay == delay) {
        due.push_back(std::move(it->work));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (queue) {
    for (auto& work : due) queue->async(std::move(work));
  }
  settle();
  return static_cast<int>(due.size());
}

void ManualScheduler::waitForQueue() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (!queue_.expired()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ManualScheduler::settle() const {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_.lock();
  }
  if (!queue) return;
  // Work queued by work: a few rounds reach the end of every chain these tests make.
  for (int round = 0; round < 8; ++round) queue->sync([] {});
}

}  // namespace velmoria::testing
