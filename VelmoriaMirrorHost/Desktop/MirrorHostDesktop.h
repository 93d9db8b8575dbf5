#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSource.h"
#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"
#include "VelmoriaMirrorHost/Displays/MirrorHostDisplayWatch.h"
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"

namespace velmoria {

namespace platform {
class InputPosting;
}

// The desktop the host shares, and everything the host needs of it: the
// captures, the displays and their changes, where input goes and whether it
// can go at all, and the permission checks. One back end serves the whole
// process, chosen once by HostServices from the session type: an X display
// (MirrorX11Desktop) or a Wayland desktop sharing its monitors through the
// portal (MirrorPortalDesktop). Sessions and services use it through this
// interface only, and never ask which desktop it is.
//
// Thread-safe: sessions call it on their queues, the services on the
// application's threads.
class MirrorHostDesktop {
 public:
  virtual ~MirrorHostDesktop() = default;

  // A capture of one display or window, for one session.
  virtual std::shared_ptr<MirrorHostCapturing> makeCapture() const = 0;
  // All displays of `layout` in one picture standing for `representative`,
  // one tile capture per display: 5 s for the tiles to start, then 3 s for
  // their first frames.
  virtual std::shared_ptr<MirrorHostCapturing> makeComposite(const MirrorCompositeLayout& layout,
                                                             std::uint32_t representative) const = 0;
  // Where a source lies, in global display points; none where it is not shown.
  virtual std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source) const = 0;
  // The displays as a viewer is shown them.
  virtual std::vector<MirrorRemoteDisplay> displays() const = 0;
  // Makes the watchers of the displays' changes.
  virtual MirrorHostDisplayWatch::Make displayWatchers() const = 0;

  // Where a session's input is posted, as things stand now; none where it
  // cannot be.
  virtual std::shared_ptr<platform::InputPosting> inputPosting() const = 0;
  // Whether this desktop can take input at all, granted or not: where it
  // cannot, a viewer is never given control.
  virtual bool offersInput() const = 0;
  // Whether input may be posted and the screen captured, and how the
  // desktop is asked for it.
  virtual MirrorPermissions::Checks permissionChecks() const = 0;

  // Gives back what the desktop lent the process (the portal's session);
  // the services call it once, as they shut down.
  virtual void shutdown() = 0;
};

}  // namespace velmoria
