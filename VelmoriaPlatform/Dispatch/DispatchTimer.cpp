#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueueState.h"

#include <asio/post.hpp>

#include <utility>

namespace velmoria::platform {

DispatchTimer::DispatchTimer(std::function<void()> handler, std::weak_ptr<DispatchQueueState> queue)
    : handler_(std::move(handler)), queue_(std::move(queue)) {}

DispatchTimer::~DispatchTimer() {
  dropPendingWait();
}

void DispatchTimer::schedule(DispatchDuration firstDelay, std::optional<DispatchDuration> interval,
                             DispatchDuration leeway) {
  schedule(dispatchNow() + firstDelay, interval, leeway);
}

void DispatchTimer::schedule(DispatchTime firstDeadline, std::optional<DispatchDuration> interval,
                             DispatchDuration /*leeway*/) {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    active_ = true;
    deadline_ = firstDeadline;
    interval_ = interval.value_or(DispatchDuration::zero());
  }
  dropPendingWait();
  arm(generation, firstDeadline);
}

void DispatchTimer::cancel() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    active_ = false;
  }
  dropPendingWait();
}

void DispatchTimer::arm(std::uint64_t generation, DispatchTime deadline) {
  auto queue = queue_.lock();
  if (!queue) return;
  // Each wait owns its asio timer, so none outlives the queue's context; the
  // wait holds this timer weakly, so releasing the timer silences it.
  auto timer = std::make_shared<asio::steady_timer>(queue->context, deadline);
  // Armed before it is published: from then on only the queue's thread touches it.
  timer->async_wait([timer, weak = weak_from_this(), generation](const std::error_code&) {
    if (auto self = weak.lock()) self->fired(generation, timer);
  });
  {
    std::lock_guard lock(mutex_);
    if (generation == generation_) {
      pending_ = timer;
      return;
    }
  }
  // Rescheduled or cancelled meanwhile: release this wait now.
  std::weak_ptr<asio::steady_timer> stale = timer;
  asio::post(queue->context, [stale] {
    if (auto timer = stale.lock()) timer->cancel();
  });
}

void DispatchTimer::fired(std::uint64_t generation, const std::shared_ptr<asio::steady_timer>& timer) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !active_) return;
    if (interval_ <= DispatchDuration::zero()) {
      active_ = false;
    } else {
      // Firings missed while the queue was busy are merged into this one.
      auto now = dispatchNow();
      do {
        deadline_ += interval_;
      } while (deadline_ <= now);
      timer->expires_at(deadline_);
      timer->async_wait([timer, weak = weak_from_this(), generation](const std::error_code&) {
        if (auto self = weak.lock()) self->fired(generation, timer);
      });
    }
  }
  handler_();
}

void DispatchTimer::dropPendingWait() {
  std::weak_ptr<asio::steady_timer> pending;
  {
    std::lock_guard lock(mutex_);
    pending = std::exchange(pending_, {});
  }
  if (pending.expired()) return;
  if (auto queue = queue_.lock()) {
    // The asio timer is touched on the queue's thread only.
    asio::post(queue->context, [pending] {
      if (auto timer = pending.lock()) timer->cancel();
    });
  }
}

}  // namespace velmoria::platform
