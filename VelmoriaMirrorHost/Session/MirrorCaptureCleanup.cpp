/*
 * Passes the one outcome of a capture's stop to threads blocked in wait() and to handlers,
 * whichever side comes first.
 */
#include "VelmoriaMirrorHost/Session/MirrorCaptureCleanup.h"

#include <utility>

namespace velmoria {

void MirrorCaptureCleanup::whenFinished(Handler handler) {
  std::optional<Outcome> outcome;
  {
    std::lock_guard lock(mutex_);
    // Checking and storing under one lock leaves no gap in which finish() could miss the handler.
    if (!outcome_) {
      handlers_.push_back(std::move(handler));
      return;
    }
    outcome = outcome_;
  }
  if (handler) handler(*outcome);
}

std::optional<MirrorCaptureCleanup::Outcome> MirrorCaptureCleanup::wait(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers an outcome that is already there and spurious wakeups.
  finished_.wait_for(lock, timeout, [this] { return outcome_.has_value(); });
  return outcome_;
}

std::optional<MirrorCaptureCleanup::Outcome> MirrorCaptureCleanup::outcome() const {
  std::lock_guard lock(mutex_);
  return outcome_;
}

void MirrorCaptureCleanup::finish(const Outcome& outcome) {
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (outcome_) return;
    outcome_ = outcome;
    handlers.swap(handlers_);
  }
  finished_.notify_all();
  // Run unlocked, so a handler may call outcome() or whenFinished().
  for (auto& handler : handlers) {
    if (handler) handler(outcome);
  }
}

}  // namespace velmoria
