#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace velmoria {

namespace platform {
class Clock;
class MainQueue;
}  // namespace platform

// Runs `work` on the main queue once `delay` has passed on the continuous
// clock (which keeps running while the machine sleeps); the returned
// function, called on the main thread, cancels it. Tests replace it to move
// time by hand.
using MirrorContinuousTimer =
    std::function<std::function<void()>(std::chrono::nanoseconds delay, std::function<void()> work)>;

// Checks `clock` at most every `poll` (and at the deadline) on a worker
// queue of its own, so that a sleep of the machine is counted.
MirrorContinuousTimer mirrorContinuousTimer(std::shared_ptr<platform::Clock> clock,
                                            std::shared_ptr<platform::MainQueue> main,
                                            std::chrono::nanoseconds poll = std::chrono::seconds(1));

}  // namespace velmoria
