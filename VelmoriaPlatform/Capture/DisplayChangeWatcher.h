#pragma once

#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Capture/XEventThread.h"

#include <functional>
#include <memory>

namespace velmoria::platform {

// Reports every change of the X screen's displays: each root-window
// ConfigureNotify and each RandR screen, CRTC or output change (several per
// reconfiguration), one call per notice, on a thread of the watcher.
// X11 only tells of a change after it happened: there is no notice that a
// reconfiguration begins, so `beginning` is never reported here.
class DisplayChangeWatcher {
 public:
  enum class Phase { beginning, finished };
  using Handler = std::function<void(Phase phase)>;

  // Opens a connection of its own through `service` and starts watching.
  // Throws CaptureError when the server cannot be reached.
  static std::unique_ptr<DisplayChangeWatcher> start(XConnectionService& service, Handler handler);

  // Stops watching: no call is made after the release returns, or, when
  // released within a call (on the watcher's thread), after that call.
  ~DisplayChangeWatcher();

  // True on the thread that makes the calls.
  bool isCurrent() const { return reader_ && reader_->isCurrent(); }

 private:
  DisplayChangeWatcher() = default;

  std::unique_ptr<XEventThread> reader_;
};

}  // namespace velmoria::platform
