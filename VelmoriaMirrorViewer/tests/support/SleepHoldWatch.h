#pragma once

#include <memory>

#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria::viewertest {

// Holds to hand to MirrorDisplay::willSleep in place of the sleep notices'
// own: the display lets go of the one it keeps once its close for sleep
// settled (of one it does not keep, at once).
class SleepHoldWatch {
 public:
  // A fresh hold; the watch follows the latest one made.
  std::shared_ptr<platform::SleepHold> hold() {
    auto hold = std::make_shared<platform::SleepHold>(std::weak_ptr<platform::SleepNoticesCore>(), 0);
    latest_ = hold;
    return hold;
  }
  // The latest hold was let go of.
  bool released() const { return latest_.expired(); }

 private:
  std::weak_ptr<platform::SleepHold> latest_;
};

}  // namespace velmoria::viewertest
