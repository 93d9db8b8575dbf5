/*
 * Keeps two nanosecond counters that start equal; sleep() moves only the continuous one, so their
 * difference is the total time slept.
 */
#include "VelmoriaPlatform/Dispatch/ManualClock.h"

namespace velmoria::platform {

ManualClock::ManualClock(std::chrono::nanoseconds start)
    : uptime_(start.count()), continuous_(start.count()) {}

std::chrono::nanoseconds ManualClock::uptime() const {
  return std::chrono::nanoseconds(uptime_.load());
}

std::chrono::nanoseconds ManualClock::continuous() const {
  return std::chrono::nanoseconds(continuous_.load());
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  // Two separate atomic steps: a concurrent reader can briefly see only uptime moved.
  uptime_ += by.count();
  continuous_ += by.count();
}

void ManualClock::sleep(std::chrono::nanoseconds by) {
  continuous_ += by.count();
}

}  // namespace velmoria::platform
