#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria::hosttest {

// Waits for the host to have handled everything the viewer sent before: a
// volume request (`id`) is answered after it.
bool roundTrip(MirrorTestViewer& viewer, std::uint32_t id);

// A host session as the application makes one in a Wayland session: the
// host's services for the desktop's XWayland display (where the program
// itself and the clipboard live) with the desktop portal on `portalBus`,
// asked when sharing is switched on (share()); the input sink and the
// session come from the controller's own factories, the encoder is the
// small software one. Stopped and released with the rig.
class WaylandSessionRig {
 public:
  WaylandSessionRig(const std::string& xDisplay, const std::string& portalBus);
  ~WaylandSessionRig();

  // Switches sharing on: asks the portal and waits for the desktop's
  // answer. Whether the screen may now be captured.
  bool share();
  // Makes the session as the controller does and starts it on the main
  // display; its bound values, or none.
  std::optional<MirrorSessionValues> start();
  std::shared_ptr<MirrorTestViewer> connect(MirrorTestViewer::Options options = {});
  std::optional<std::string> restoreToken() const;

  const std::shared_ptr<HostServices> services;
  LogLines logs;
  std::shared_ptr<MirrorHostSession> session;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<MirrorSessionValues> bound_;
};

}  // namespace velmoria::hosttest
