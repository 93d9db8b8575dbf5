#pragma once

#include <asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace velmoria::platform {

struct DispatchQueueState;

// Delayed work on a queue (DispatchQueue::after). Once cancel() has returned
// the work never starts, even when its deadline has already passed; work
// that had started before runs to its end.
class DispatchWorkItem : public std::enable_shared_from_this<DispatchWorkItem> {
 public:
  DispatchWorkItem(std::function<void()> work, std::weak_ptr<DispatchQueueState> queue);

  // Callable from any thread, also from the work itself; later calls do nothing.
  void cancel();
  bool isCancelled() const;

  // Internal to the queue: arms the item on the queue's timer machinery.
  void arm(asio::io_context& context, std::chrono::steady_clock::time_point deadline);

 private:
  enum Phase : int { pending, started, cancelled };

  void fire();

  std::atomic<int> phase_{pending};
  std::function<void()> work_;  // touched on the queue's thread only, once armed
  std::weak_ptr<DispatchQueueState> queue_;
  std::weak_ptr<asio::steady_timer> timer_;
};

}  // namespace velmoria::platform
