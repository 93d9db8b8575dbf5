#pragma once

#include <chrono>

namespace velmoria::platform {

// Deadlines of queue work are on the uptime clock (CLOCK_MONOTONIC), which
// stops while the machine sleeps; measure across sleep with Clock::continuous.
using DispatchDuration = std::chrono::nanoseconds;
using DispatchTime = std::chrono::steady_clock::time_point;

inline DispatchTime dispatchNow() {
  return std::chrono::steady_clock::now();
}

}  // namespace velmoria::platform
