#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"

namespace velmoria::platform {

// Main-thread timers for tests: nothing runs until the test moves time on
// with advance(), which runs every piece of work that falls due, each at its
// own deadline, in deadline order (work given the same deadline in the order
// it was scheduled), including work scheduled meanwhile. Deadlines are on the
// clock's continuous time. Single-threaded, like the main thread it stands
// in for.
class ManualMainTimers : public MainTimers {
 public:
  explicit ManualMainTimers(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
  ~ManualMainTimers() override;

  std::unique_ptr<MainTimer> after(std::chrono::nanoseconds delay, std::function<void()> work) override;

  // Moves time on by `by` (both of the clock's times), running what falls due.
  void advance(std::chrono::nanoseconds by);
  // The clock's continuous time now.
  std::chrono::nanoseconds now() const;
  const std::shared_ptr<ManualClock>& clock() const { return clock_; }

  std::size_t pendingCount() const;
  // The earliest pending deadline, on the continuous clock.
  std::optional<std::chrono::nanoseconds> nextDeadline() const;

  struct State;

 private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<State> state_;
};

}  // namespace velmoria::platform
