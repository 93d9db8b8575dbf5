#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria::hosttest {

// Items added on some queue, waited for on the test's thread.
template <class T>
class Collected {
 public:
  // Notifies under the lock: a waiter that saw the item may destroy the
  // collection as soon as it has the lock back.
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  // An adder to hand out as a callback.
  std::function<void(T)> adder() {
    return [this](T item) { add(std::move(item)); };
  }
  bool waitFor(const std::function<bool(const std::vector<T>&)>& done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, eventWait, [&] { return done(items_); });
  }
  bool waitForCount(std::size_t count) const {
    return waitFor([count](const std::vector<T>& items) { return items.size() >= count; });
  }
  std::vector<T> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  // Hands the items over and empties the collection.
  std::vector<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace velmoria::hosttest
