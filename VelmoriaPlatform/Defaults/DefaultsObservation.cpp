/*
 * Registers observers by number and calls them on a change. A DefaultsObservation holds only a
 * weak pointer and an id, and cancelling passes that id back to the registry. The registry's mutex
 * guards its list but is never held during a callback, so observers may add or cancel
 * observations.
 */
#include "VelmoriaPlatform/Defaults/DefaultsObservation.h"

#include <algorithm>
#include <utility>

namespace velmoria::platform {

DefaultsObservation::DefaultsObservation(DefaultsObservation&& other) noexcept
    : observers_(std::move(other.observers_)), id_(std::exchange(other.id_, 0)) {}

DefaultsObservation& DefaultsObservation::operator=(DefaultsObservation&& other) noexcept {
  if (this != &other) {
    // Ends the observation held so far before taking over the other; without the self-check,
    // assigning an object to itself would cancel it.
    cancel();
    observers_ = std::move(other.observers_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void DefaultsObservation::cancel() {
  // lock() gives null once the registry is gone, leaving nothing to remove. Ids start at 1, so 0
  // matches no entry.
  if (std::shared_ptr<DefaultsObservers> observers = observers_.lock()) observers->remove(id_);
  observers_.reset();
  id_ = 0;
}

std::uint64_t DefaultsObservers::add(std::string key, Observer observer) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = nextID_++;
  // The shared pointer lets the copies made in notify() keep a callback alive even if it is
  // removed while running.
  entries_.push_back(Entry{id, std::move(key), std::make_shared<Observer>(std::move(observer))});
  return id;
}

void DefaultsObservers::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void DefaultsObservers::notify(const std::string& key, const std::optional<DefaultsValue>& value) {
  std::vector<Entry> called;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) called.push_back(entry);
    }
  }
  for (const Entry& entry : called) {
    {
      // Checked again before each call, because an earlier callback or another thread may have
      // cancelled this entry since the list was copied.
      std::lock_guard lock(mutex_);
      const bool registered = std::any_of(entries_.begin(), entries_.end(),
                                          [&](const Entry& current) { return current.id == entry.id; });
      if (!registered) continue;
    }
    (*entry.observer)(value);
  }
}

}  // namespace velmoria::platform
