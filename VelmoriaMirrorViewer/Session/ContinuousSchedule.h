#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmoria {

namespace platform {
class Clock;
class DispatchQueue;
}  // namespace platform

// Delayed work on a queue whose delay is measured on the continuous clock,
// which keeps counting while the machine sleeps. A queue's own timers run on
// the uptime clock and would fire late by the time slept, so the wait is cut
// into checks of at most `checkInterval`, each reading the clock afresh: the
// work runs at the first check at or after its deadline.
//
// The returned function matches the Schedule hooks of the race, the dialer
// and the clipboard session: it takes a delay and the work and returns a
// cancel function. Once cancel has returned (called anywhere) the work never
// starts. The queue is held weakly; the work is dropped with it.
using ContinuousSchedule =
    std::function<std::function<void()>(std::chrono::duration<double> delay, std::function<void()> work)>;

ContinuousSchedule continuousSchedule(std::weak_ptr<platform::DispatchQueue> queue,
                                      std::shared_ptr<platform::Clock> clock,
                                      std::chrono::nanoseconds checkInterval = std::chrono::seconds(1));

}  // namespace velmoria
