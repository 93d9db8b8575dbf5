#pragma once

#include "VelmoriaPlatform/Dispatch/DispatchTime.h"

#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmoria::platform {

struct DispatchQueueState;

// A timer whose handler runs on its queue (DispatchQueue::makeTimer): first at
// a deadline, then every `interval`, or only once when the interval is absent
// or zero. Firings missed while the queue was busy are merged into one.
// schedule() replaces any earlier schedule; after cancel() (or the release of
// the last reference) the handler is not called again. Called on the timer's
// own queue both are exact; from another thread, a firing already under way
// may still finish.
class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
 public:
  DispatchTimer(std::function<void()> handler, std::weak_ptr<DispatchQueueState> queue);
  ~DispatchTimer();

  DispatchTimer(const DispatchTimer&) = delete;
  DispatchTimer& operator=(const DispatchTimer&) = delete;

  // `leeway` is accepted for the callers' sake; firings are not coalesced by it.
  void schedule(DispatchTime firstDeadline, std::optional<DispatchDuration> interval = std::nullopt,
                DispatchDuration leeway = DispatchDuration::zero());
  void schedule(DispatchDuration firstDelay, std::optional<DispatchDuration> interval = std::nullopt,
                DispatchDuration leeway = DispatchDuration::zero());
  void cancel();

 private:
  void arm(std::uint64_t generation, DispatchTime deadline);
  void fired(std::uint64_t generation, const std::shared_ptr<asio::steady_timer>& timer);
  void dropPendingWait();

  const std::function<void()> handler_;
  const std::weak_ptr<DispatchQueueState> queue_;

  std::mutex mutex_;
  std::uint64_t generation_ = 0;  // bumped by every schedule and cancel
  bool active_ = false;
  DispatchTime deadline_{};
  DispatchDuration interval_{};
  std::weak_ptr<asio::steady_timer> pending_;
};

}  // namespace velmoria::platform
