#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace velmoria::platform {

class Clock;
class DispatchQueue;
class MainQueue;

// Delayed work whose delay is measured on the continuous clock, which keeps
// counting while the machine sleeps. A queue's own timers run on the uptime
// clock and would fire late by the time slept, so the wait is cut into checks
// of at most `checkInterval`, each reading the clock afresh: the work runs at
// the first check at or after its deadline.
//
// A schedule takes a delay and the work and returns a cancel function. Once
// cancel has returned (called anywhere) the work never starts.
using ContinuousSchedule =
    std::function<std::function<void()>(std::chrono::duration<double> delay, std::function<void()> work)>;

// Checks and runs the work on `queue`. The queue is held weakly; the work is
// dropped with it.
ContinuousSchedule continuousSchedule(std::weak_ptr<DispatchQueue> queue, std::shared_ptr<Clock> clock,
                                      std::chrono::nanoseconds checkInterval = std::chrono::seconds(1));

// Checks on a queue of its own, labelled `checkLabel` and kept as long as the
// schedule, and runs the work on `main`. Cancelled on the main thread, work
// already handed to `main` does not start either.
ContinuousSchedule continuousScheduleOnMain(std::shared_ptr<MainQueue> main, std::shared_ptr<Clock> clock,
                                            std::string checkLabel,
                                            std::chrono::nanoseconds checkInterval = std::chrono::seconds(1));

}  // namespace velmoria::platform
