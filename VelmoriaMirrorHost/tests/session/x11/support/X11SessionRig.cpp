#include "X11SessionRig.h"

#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

X11SessionRig::X11SessionRig(const std::string& display, MirrorHostSession::Settings settings)
    : services(quietHostServices({.display = display})) {
  MirrorHostSession::Parameters parameters;
  parameters.values = loopbackValues();
  parameters.settings = settings;
  parameters.input = services.makeEventPoster();
  parameters.services = MirrorHostSession::Services::of(services);
  // Has to follow the assignment of the services above, which would overwrite the manual timers.
  parameters.services.timers = timers.timers();
  parameters.callbacks.onLog = logs.sink();
  parameters.callbacks.onEnded = [ended = ended_.adder()] { ended(true); };
  parameters.parts.makeEncoder = smallSoftwareEncoder;
  session = MirrorHostSession::create(std::move(parameters));
}

X11SessionRig::~X11SessionRig() {
  if (auto cleanup = session->stopSync()) cleanup->wait(eventWait);
  // The queue is reached through the session, so it is taken before the session is let go and
  // released last.
  auto queue = session->queue();
  session.reset();
  releaseQueue(std::move(queue));
}

std::optional<MirrorSessionValues> X11SessionRig::start(MirrorCaptureSource source) {
  auto result = startSession(*session, source);
  bound = result ? std::optional(result.value()) : std::nullopt;
  return bound;
}

std::shared_ptr<MirrorTestViewer> X11SessionRig::connect(MirrorTestViewer::Options options) {
  // A test that wants another source calls start() first. Null means that the start failed.
  if (!bound && !start()) return nullptr;
  return MirrorTestViewer::connect(*bound, std::move(options));
}

bool X11SessionRig::waitForEnded() const {
  return ended_.waitForCount(1);
}

}  // namespace velmoria::hosttest
