/*
 * Implements session timers with the dispatch queue's own: the factory has the queue make a timer
 * around the handler, and a thin wrapper forwards scheduling and cancelling to it.
 */
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

#include <chrono>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"

namespace velmoria {

namespace {

class DispatchSessionTimer final : public MirrorSessionTimer {
 public:
  explicit DispatchSessionTimer(std::shared_ptr<platform::DispatchTimer> timer) : timer_(std::move(timer)) {}
  // Dropping the last reference cancels the timer, so an owner need not call cancel() first.
  ~DispatchSessionTimer() override { timer_->cancel(); }

  void schedule(platform::DispatchDuration first, std::optional<platform::DispatchDuration> interval,
                platform::DispatchDuration leeway) override {
    timer_->schedule(first, interval, leeway);
  }
  // Scheduling without an interval also ends an earlier repetition, so a parked timer does not go
  // on polling.
  void park() override {
    // A deadline in the distant future: the timer stays, ready to be scheduled again.
    timer_->schedule(platform::dispatchNow() + std::chrono::hours(24 * 365 * 10), std::nullopt);
  }
  void cancel() override { timer_->cancel(); }

 private:
  const std::shared_ptr<platform::DispatchTimer> timer_;
};

}  // namespace

MirrorSessionTimers mirrorDispatchTimers() {
  return [](const std::shared_ptr<platform::DispatchQueue>& queue,
            std::function<void()> handler) -> std::shared_ptr<MirrorSessionTimer> {
    return std::make_shared<DispatchSessionTimer>(queue->makeTimer(std::move(handler)));
  };
}

}  // namespace velmoria
