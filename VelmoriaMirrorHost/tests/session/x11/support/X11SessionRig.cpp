#include "X11SessionRig.h"

#include <future>

#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

X11SessionRig::X11SessionRig(const std::string& display, MirrorHostSession::Settings settings)
    : services(quietHostServices(display)), x(platform::XConnectionService::create(display)) {
  MirrorHostSession::Services sessionServices = MirrorHostSession::Services::of(services, x);
  sessionServices.timers = timers.timers();
  session =
      MirrorHostSession::create(loopbackValues(), settings, services.makeEventPoster(), sessionServices);
  session->onLog = logs.sink();
  session->onEnded = [this] {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  };
  session->makeEncoder = smallSoftwareEncoder;
}

X11SessionRig::~X11SessionRig() {
  if (auto cleanup = session->stopSync()) cleanup->wait(eventWait);
  session->queue()->sync([&] {
    session->onLog = nullptr;
    session->onEnded = nullptr;
  });
  session.reset();
}

std::optional<MirrorSessionValues> X11SessionRig::start(MirrorCaptureSource source) {
  std::promise<std::optional<MirrorSessionValues>> answer;
  session->start(source, [&](Result<MirrorSessionValues, MirrorHostStartError> result) {
    answer.set_value(result ? std::optional(result.value()) : std::nullopt);
  });
  bound = answer.get_future().get();
  return bound;
}

std::shared_ptr<MirrorTestViewer> X11SessionRig::connect(MirrorTestViewer::Options options) {
  if (!bound && !start()) return nullptr;
  return MirrorTestViewer::connect(*bound, std::move(options));
}

bool X11SessionRig::waitForEnded() const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, eventWait, [&] { return ended_; });
}

}  // namespace velmoria::hosttest
