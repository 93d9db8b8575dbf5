#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmoria::platform {

// One piece of delayed main-thread work (MainTimers::after). Destroying the
// handle cancels the work that has not run yet.
class MainTimer {
 public:
  virtual ~MainTimer() = default;

  // The work will not run, unless it is running already. Safe to call from
  // inside the work itself and more than once.
  virtual void cancel() = 0;
  // Neither run nor cancelled yet.
  virtual bool isPending() const = 0;
};

// Delayed work on the main thread, measured on the continuous clock (which
// keeps counting while the machine sleeps): a deadline that passed during
// sleep fires at wake-up. Every call, and every piece of work, is on the main
// thread. The application runs them in Qt's event loop; tests drive a
// ManualMainTimers by hand.
class MainTimers {
 public:
  virtual ~MainTimers() = default;

  // Runs `work` once, on the main thread, once `delay` has passed (not before
  // the caller has returned, even for a delay of zero).
  [[nodiscard]] virtual std::unique_ptr<MainTimer> after(std::chrono::nanoseconds delay,
                                                         std::function<void()> work) = 0;
};

}  // namespace velmoria::platform
