#pragma once

#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Capture/XEventThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace velmoria::platform {

// Reports every change of the X screen's displays: each root-window
// ConfigureNotify and each RandR screen, CRTC or output change (several per
// reconfiguration), one `finished` call per notice, on a thread of the
// watcher. X11 only tells of a change after it happened and has no notice
// that a reconfiguration begins: the first notice after a quiet spell of
// `burstGap` (DisplayChangeBursts) is reported as `beginning` too, just
// before its `finished`.
class DisplayChangeWatcher {
 public:
  enum class Phase { beginning, finished };
  using Handler = std::function<void(Phase phase)>;

  // Notices closer together than this belong to one reconfiguration.
  static constexpr std::chrono::milliseconds burstGap{1000};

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
  // Set as the watcher goes: a notice reported twice stops after the first
  // call when that call released the watcher.
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmoria::platform
