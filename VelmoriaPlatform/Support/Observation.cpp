/*
 * Keeps listeners in the order they subscribed and calls them on each announcement. The id given
 * at subscription serves both to cancel it and to check, in the middle of an announcement, that
 * the listener is still wanted. Id 0 marks a subscription with nothing to cancel, such as one
 * moved from.
 */
#include "VelmoriaPlatform/Support/Observation.h"

#include <algorithm>

namespace velmoria {

ObservationListeners::Subscription::Subscription(Subscription&& other) noexcept
    : listeners_(std::move(other.listeners_)), id_(other.id_) {
  other.id_ = 0;
}

ObservationListeners::Subscription& ObservationListeners::Subscription::operator=(
    Subscription&& other) noexcept {
  if (this != &other) {
    // The listener held so far must go first, as its id is about to be overwritten.
    cancel();
    listeners_ = std::move(other.listeners_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void ObservationListeners::Subscription::cancel() {
  if (id_ == 0) return;
  if (const auto listeners = listeners_.lock()) listeners->remove(id_);
  listeners_.reset();
  id_ = 0;
}

ObservationListeners::Subscription ObservationListeners::subscribe(
    const std::shared_ptr<ObservationListeners>& listeners, Listener listener) {
  const std::uint64_t id = listeners->nextID_++;
  listeners->entries_.push_back({id, std::make_shared<Listener>(std::move(listener))});
  return Subscription(listeners, id);
}

void ObservationListeners::remove(std::uint64_t id) {
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void ObservationListeners::announce() const {
  // A copy, so that listeners may change the subscriptions; one removed
  // meanwhile is skipped.
  const std::vector<Entry> entries = entries_;
  for (const Entry& entry : entries) {
    // With A, B and C subscribed, if A cancels B, the copy still holds B but entries_ does not, so
    // C is called next.
    const bool stillSubscribed = std::any_of(entries_.begin(), entries_.end(),
                                             [&](const Entry& current) { return current.id == entry.id; });
    // The copied entry shares ownership of the function, so a listener that cancels itself is not
    // destroyed while it runs.
    if (stillSubscribed && *entry.listener) (*entry.listener)();
  }
}

}  // namespace velmoria
