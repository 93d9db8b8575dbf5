#pragma once

#include <chrono>
#include <memory>

namespace velmoria::platform {

// The two clocks the system measures time with. Workers take a
// std::shared_ptr<Clock> so that tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;

  // Time since boot, stopped while the machine sleeps (CLOCK_MONOTONIC).
  virtual std::chrono::nanoseconds uptime() const = 0;
  // Time since boot, also counting sleep (CLOCK_BOOTTIME).
  virtual std::chrono::nanoseconds continuous() const = 0;
};

}  // namespace velmoria::platform
