#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaMirrorHost/tests/TestSupport/SmallSoftwareEncoder.h"

namespace velmoria::hosttest {

// A host session with everything real on a private X server: the host's
// services for that display, its capture, the software encoder (one
// thread), its input poster and pasteboard; only the timers are fired by
// hand. Stopped and released with the rig.
class X11SessionRig {
 public:
  explicit X11SessionRig(const std::string& display, MirrorHostSession::Settings settings = {});
  ~X11SessionRig();
  X11SessionRig(const X11SessionRig&) = delete;
  X11SessionRig& operator=(const X11SessionRig&) = delete;

  // Starts on `source` and waits for the bound values.
  std::optional<MirrorSessionValues> start(MirrorCaptureSource source = MirrorCaptureSource::mainDisplay());
  std::shared_ptr<MirrorTestViewer> connect(MirrorTestViewer::Options options = {});
  bool waitForEnded() const;

  HostServices services;
  ManualSessionTimers timers;
  LogLines logs;
  std::optional<MirrorSessionValues> bound;
  std::shared_ptr<MirrorHostSession> session;

 private:
  Collected<bool> ended_;
};

}  // namespace velmoria::hosttest
