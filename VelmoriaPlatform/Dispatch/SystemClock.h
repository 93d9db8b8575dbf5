#pragma once

#include "VelmoriaPlatform/Dispatch/Clock.h"

namespace velmoria::platform {

// The machine's clocks.
class SystemClock : public Clock {
 public:
  // One shared instance; it holds no state.
  static std::shared_ptr<Clock> shared();

  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds continuous() const override;
};

}  // namespace velmoria::platform
