/*
 * Reads the kernel's clocks afresh on each call; CLOCK_BOOTTIME differs from CLOCK_MONOTONIC by
 * also counting time suspended.
 */
#include "VelmoriaPlatform/Dispatch/SystemClock.h"

#include <time.h>

namespace velmoria::platform {

namespace {
std::chrono::nanoseconds readClock(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
}  // namespace

std::shared_ptr<Clock> SystemClock::shared() {
  // Created on the first call; initialisation of a local static is thread-safe.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

std::chrono::nanoseconds SystemClock::uptime() const {
  return readClock(CLOCK_MONOTONIC);
}

std::chrono::nanoseconds SystemClock::continuous() const {
  return readClock(CLOCK_BOOTTIME);
}

}  // namespace velmoria::platform
