#pragma once

#include <mutex>

namespace velmoria {

// Whether a host session refuses input because the displays it composes are
// being reconfigured. Shared with the display watcher's thread, which blocks
// input at once, before the session hears of it on its own queue; the
// watcher holds this, never the session. Any thread.
class MirrorInputBlock {
 public:
  // The session composes all displays: a reconfiguration from now on blocks input.
  void compositeStarted() {
    std::lock_guard lock(lock_);
    compositeActive_ = true;
  }
  void configurationBegan() {
    std::lock_guard lock(lock_);
    if (compositeActive_) blocked_ = true;
  }
  bool isBlocked() const {
    std::lock_guard lock(lock_);
    return blocked_;
  }

 private:
  mutable std::mutex lock_;
  bool compositeActive_ = false;
  bool blocked_ = false;
};

}  // namespace velmoria
