#pragma once

#include "VelmoriaPlatform/App/MainTimers.h"

namespace velmoria {

// Main-thread timers in Qt's event loop. Each deadline is a timer on the
// kernel's boot-time clock (which counts while the machine sleeps), watched
// by the loop. Create and use on the thread that runs the Qt application.
class QtMainTimers : public platform::MainTimers {
 public:
  std::unique_ptr<platform::MainTimer> after(std::chrono::nanoseconds delay,
                                             std::function<void()> work) override;
};

}  // namespace velmoria
