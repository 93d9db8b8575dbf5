#pragma once

#include "VelmoriaPlatform/Capture/XConnection.h"
#include "VelmoriaPlatform/Capture/XEventThread.h"

#include <functional>
#include <memory>
#include <string>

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

  // Connects to `displayName` (empty: $DISPLAY) and starts watching. Throws
  // CaptureError when the server cannot be reached.
  static std::unique_ptr<DisplayChangeWatcher> start(const std::string& displayName, Handler handler);

  // Stops watching; no call is made after it returns.
  // Must not be released on the watcher's own thread (isCurrent()).
  ~DisplayChangeWatcher();

  // True on the thread that makes the calls.
  bool isCurrent() const { return reader_ && reader_->isCurrent(); }

 private:
  DisplayChangeWatcher(std::shared_ptr<XConnection> connection, Handler handler);
  void handle(const xcb_generic_event_t& event) const;

  const std::shared_ptr<XConnection> connection_;
  const Handler handler_;
  std::unique_ptr<XEventThread> reader_;
};

}  // namespace velmoria::platform
