#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "VelmoriaPlatform/Capture/DisplayChangeWatcher.h"

namespace velmoria {

// Forwards the display server's reconfiguration notices: each notice that a
// reconfiguration begins to `began`, each other notice to `changed`, one call
// per notice, unmerged, on the thread that watches the X server. X11 never
// announces a reconfiguration before it happens, so on X `began` is never
// called: displays added, removed, moved or resized all reach `changed`.
class MirrorDisplayWatcher {
 public:
  using Callback = std::function<void()>;

  // Registers at once; `registered()` tells whether that worked (it fails
  // when the X display cannot be reached, and the watcher then stays silent).
  static std::shared_ptr<MirrorDisplayWatcher> create(Callback changed, Callback began = {},
                                                      std::string xDisplay = {});
  // Unregisters if still registered.
  ~MirrorDisplayWatcher();

  MirrorDisplayWatcher(const MirrorDisplayWatcher&) = delete;
  MirrorDisplayWatcher& operator=(const MirrorDisplayWatcher&) = delete;

  bool registered() const;
  // Stops the notices, at most once; none is delivered after it returns
  // (called from within a callback, none after that callback).
  void unregister();

  // The registered callback: one notice for a display (0: any) and phase;
  // `userData` is the watcher, and without it nothing happens.
  static void reconfigured(std::uint32_t display, platform::DisplayChangeWatcher::Phase phase,
                           void* userData);

 private:
  MirrorDisplayWatcher(Callback changed, Callback began);

  const Callback changed_;
  const Callback began_;
  mutable std::mutex mutex_;
  bool registered_ = false;
  std::unique_ptr<platform::DisplayChangeWatcher> registration_;
};

}  // namespace velmoria
