#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace velmoria::viewertest {

// Generous: only a lost event takes this long.
inline constexpr std::chrono::seconds eventWait{20};

// Items recorded on some queue, waited for on the test thread.
template <class T>
class Recorder {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  // False when `count` items have not arrived within eventWait.
  bool waitForCount(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] { return items_.size() >= count; });
  }

  // False when `match` does not hold within eventWait.
  bool waitFor(const std::function<bool(const std::vector<T>&)>& match) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] { return match(items_); });
  }

  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace velmoria::viewertest
