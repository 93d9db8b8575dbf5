#pragma once

#include "VelmoriaPlatform/Dispatch/Clock.h"

#include <atomic>
#include <cstdint>

namespace velmoria::platform {

// A clock for tests that moves only when told. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::nanoseconds start = std::chrono::seconds(1000));

  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds continuous() const override;

  // Time passes while awake: both clocks move.
  void advance(std::chrono::nanoseconds by);
  // Time passes while asleep: only the continuous clock moves.
  void sleep(std::chrono::nanoseconds by);

 private:
  std::atomic<std::int64_t> uptime_;
  std::atomic<std::int64_t> continuous_;
};

}  // namespace velmoria::platform
