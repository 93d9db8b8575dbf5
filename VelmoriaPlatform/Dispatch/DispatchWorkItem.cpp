#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueueState.h"

#include <asio/post.hpp>

namespace velmoria::platform {

DispatchWorkItem::DispatchWorkItem(std::function<void()> work, std::weak_ptr<DispatchQueueState> queue)
    : work_(std::move(work)), queue_(std::move(queue)) {}

void DispatchWorkItem::arm(asio::io_context& context, std::chrono::steady_clock::time_point deadline) {
  // The wait owns the asio timer, so the timer never outlives the queue's context.
  auto timer = std::make_shared<asio::steady_timer>(context, deadline);
  timer_ = timer;
  timer->async_wait([timer, self = shared_from_this()](const std::error_code&) { self->fire(); });
}

void DispatchWorkItem::fire() {
  int expected = pending;
  // The work is released here in either case, on the queue's thread.
  auto work = std::move(work_);
  work_ = nullptr;
  if (phase_.compare_exchange_strong(expected, started)) work();
}

void DispatchWorkItem::cancel() {
  int expected = pending;
  if (!phase_.compare_exchange_strong(expected, cancelled)) return;
  // Wake the wait early so that the work is released now, not at its deadline.
  if (auto queue = queue_.lock()) {
    asio::post(queue->context, [timer = timer_] {
      if (auto live = timer.lock()) live->cancel();
    });
  }
}

bool DispatchWorkItem::isCancelled() const {
  return phase_.load() == cancelled;
}

}  // namespace velmoria::platform
