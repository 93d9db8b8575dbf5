#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "VelmoriaPlatform/Capture/DisplayChangeWatcher.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"

namespace velmoria {

// Forwards the display server's reconfiguration notices: each notice that a
// reconfiguration begins to `began`, each other notice to `changed`, one call
// per notice, unmerged, on the thread that watches the X server. X11 never
// announces a reconfiguration before it happens: the first notice of one
// (displays added, removed, moved or resized) reaches `began` and then
// `changed`, its other notices `changed` only (DisplayChangeWatcher).
//
// The watching thread holds the watcher only weakly, and strongly only for
// the length of one call; once unregister() returns (or, called within a
// callback, once that callback returns) no further notice is delivered, even
// one already queued. The watcher may be released from its own callback.
class MirrorDisplayWatcher {
 public:
  using Callback = std::function<void()>;

  // Registers at once with the X display of `x`; `registered()` tells whether
  // that worked (it fails when the display cannot be reached, and the
  // watcher then stays silent).
  static std::shared_ptr<MirrorDisplayWatcher> create(Callback changed, Callback began,
                                                      platform::XConnectionService& x);
  // Unregisters if still registered.
  ~MirrorDisplayWatcher();

  MirrorDisplayWatcher(const MirrorDisplayWatcher&) = delete;
  MirrorDisplayWatcher& operator=(const MirrorDisplayWatcher&) = delete;

  bool registered() const;
  // Stops the notices, at most once.
  void unregister();

  // One notice for a display (0: any) and phase; `userData` is the watcher,
  // and without it nothing happens.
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
