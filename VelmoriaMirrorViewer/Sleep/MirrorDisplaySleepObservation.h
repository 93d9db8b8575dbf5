#pragma once

#include <functional>
#include <memory>

#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

namespace platform {
class MainQueue;
}

// A display controller's ears for system sleep and wake: both handlers run
// on the main thread. The sleep handler gets the hold that keeps the machine
// awake until it is released (or the notices' settle limit passes). Ends
// with the observation.
class MirrorDisplaySleepObservation {
 public:
  struct Handlers {
    std::function<void(std::shared_ptr<platform::SleepHold> hold)> willSleep;
    std::function<void()> didWake;
  };

  MirrorDisplaySleepObservation(platform::SleepNotices& notices,
                                std::shared_ptr<platform::MainQueue> mainQueue, Handlers handlers);

 private:
  platform::SleepSubscription subscription_;
};

}  // namespace velmoria
