#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmoria::testsupport {

// How long a test waits for something that should happen: only a hung
// connection or a lost event takes this long.
inline constexpr std::chrono::seconds eventWait{20};

// Items added on some queue or thread, waited for on the test's thread.
//
// The items live in a store of their own: an adder handed out as a callback
// holds it, so a queue that still calls the adder after the test let go of
// the collection adds to a store nobody reads, never to freed memory. Hand
// out adder() rather than a lambda that captures the collection.
template <class T>
class Collected {
 public:
  Collected() = default;
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;

  void add(T item) const { store_->add(std::move(item)); }
  // A callback that adds what it is given; it holds the items itself.
  std::function<void(T)> adder() const {
    return [store = store_](T item) { store->add(std::move(item)); };
  }

  // False when `done` does not hold within eventWait (checked at once and on
  // every addition).
  bool waitFor(const std::function<bool(const std::vector<T>&)>& done) const {
    std::unique_lock lock(store_->mutex);
    return store_->changed.wait_for(lock, eventWait, [&] { return done(store_->items); });
  }
  bool waitForCount(std::size_t count) const {
    return waitFor([count](const std::vector<T>& items) { return items.size() >= count; });
  }

  // True when nothing beyond the `count`-th item is added within `spell`;
  // false as soon as something is (or when more were there already). For
  // what must not happen: a spell only decides how surely a fault shows.
  bool staysAt(std::size_t count, std::chrono::milliseconds spell) const {
    std::unique_lock lock(store_->mutex);
    return !store_->changed.wait_for(lock, spell, [&] { return store_->items.size() > count; });
  }

  std::vector<T> items() const {
    std::lock_guard lock(store_->mutex);
    return store_->items;
  }
  std::size_t size() const {
    std::lock_guard lock(store_->mutex);
    return store_->items.size();
  }
  // Hands every item over and empties the collection.
  std::vector<T> take() {
    std::lock_guard lock(store_->mutex);
    return std::exchange(store_->items, {});
  }
  // Moves the item at `index` out, leaving a moved-from value in its place.
  T take(std::size_t index) {
    std::lock_guard lock(store_->mutex);
    return std::move(store_->items.at(index));
  }
  void clear() {
    std::lock_guard lock(store_->mutex);
    store_->items.clear();
  }

 private:
  struct Store {
    void add(T item) {
      // Notified under the lock: a waiter that saw the item may destroy its
      // collection as soon as it has the lock back.
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T> items;
  };
  const std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

}  // namespace velmoria::testsupport
