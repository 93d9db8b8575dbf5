#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace velmoria::loopback {

// Generous: only a hung connection or a lost event takes this long.
inline constexpr std::chrono::seconds eventWait{20};

// Items added on some queue, waited for on the test thread.
template <class T>
class Mailbox {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  // False when `match` does not hold within eventWait.
  bool waitFor(const std::function<bool(const std::vector<T>&)>& match) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] { return match(items_); });
  }
  bool waitForCount(std::size_t count) {
    return waitFor([count](const std::vector<T>& items) { return items.size() >= count; });
  }

  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // Moves the item at `index` out, leaving a moved-from value in its place.
  T take(std::size_t index) {
    std::lock_guard lock(mutex_);
    return std::move(items_.at(index));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace velmoria::loopback
