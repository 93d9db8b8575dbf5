/*
 * Builds host services whose portal token lives in the rig's memory, and drives a session on them
 * from the portal's question to a connected viewer. share() comes first, then connect(), which
 * starts the session if no earlier start left bound values. Calls that answer through a callback
 * are turned into blocking ones with promises. mutex_ guards the token and the bound values.
 */
#include "WaylandSessionRig.h"

#include <future>
#include <memory>
#include <variant>

#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"
#include "VelmoriaMirrorHost/tests/TestSupport/SmallSoftwareEncoder.h"

namespace velmoria::hosttest {
namespace {

// `base` names the XWayland display and the portal's bus.
HostServices::Options waylandServices(HostServices::Options base, std::mutex& mutex,
                                      std::optional<std::string>& token) {
  HostServices::Options options = quietHostServices(std::move(base));
  options.permissionOverrides.waylandSession = true;
  // Both callbacks refer to the rig's own members, so a token saved by one grant is there for the
  // next request, and neither may run once the rig is gone.
  options.loadPortalToken = [&mutex, &token] {
    std::lock_guard lock(mutex);
    return token;
  };
  options.savePortalToken = [&mutex, &token](const std::string& saved) {
    std::lock_guard lock(mutex);
    token = saved;
  };
  return options;
}

}  // namespace

WaylandSessionRig::WaylandSessionRig(const std::string& xDisplay, const std::string& portalBus)
    : services(std::make_shared<HostServices>(
          waylandServices({.display = xDisplay, .portalBus = portalBus}, mutex_, token_))) {}

WaylandSessionRig::~WaylandSessionRig() {
  if (session) {
    if (auto cleanup = session->stopSync()) cleanup->wait(eventWait);
    session.reset();
  }
  // Runs while mutex_ and token_ still exist; as members declared after services, they are
  // destroyed before it.
  services->shutdown();
}

bool roundTrip(MirrorTestViewer& viewer, std::uint32_t id) {
  viewer.send(MirrorMessage::volume(MirrorVolumeMessage::request(id, MirrorVolumeAction::mute)));
  return viewer.waitFor([id](const MirrorTestViewer::State& state) {
    for (const auto& message : state.volume()) {
      const auto* result = std::get_if<MirrorVolumeMessage::Result>(&message.value);
      // The id must be new to this viewer: an older result with the same id would end the wait
      // early.
      if (result && result->id == id) return true;
    }
    return false;
  });
}

bool WaylandSessionRig::share() {
  // The answer may come after the wait gave up: it holds the promise.
  auto answered = std::make_shared<std::promise<void>>();
  auto future = answered->get_future();
  services->permissions().requestScreenCapture([answered] { answered->set_value(); });
  // A late answer and a refusal both give false.
  if (future.wait_for(eventWait) != std::future_status::ready) return false;
  return services->permissions().screenCaptureAllowed();
}

std::optional<MirrorSessionValues> WaylandSessionRig::start() {
  auto factories = MirrorHostController::Factories::of(services);
  MirrorHostSession::Parameters parameters;
  parameters.values = loopbackValues();
  parameters.input = factories.makeInput();
  parameters.callbacks.onLog = logs.sink();
  parameters.parts.makeEncoder = smallSoftwareEncoder;
  session = factories.makeSession(std::move(parameters));
  // The callback holds this local by reference, which works because get() below waits without a
  // time limit.
  std::promise<std::optional<MirrorSessionValues>> answer;
  session->start(MirrorCaptureSource::mainDisplay(),
                 [&](Result<MirrorSessionValues, MirrorHostStartError> result) {
                   answer.set_value(result ? std::optional(result.value()) : std::nullopt);
                 });
  std::lock_guard lock(mutex_);
  bound_ = answer.get_future().get();
  return bound_;
}

std::shared_ptr<MirrorTestViewer> WaylandSessionRig::connect(MirrorTestViewer::Options options) {
  std::optional<MirrorSessionValues> values;
  {
    // Released before start(), which locks the same non-recursive mutex. A failed start leaves
    // bound_ empty, so the next connect() tries again.
    std::lock_guard lock(mutex_);
    values = bound_;
  }
  if (!values && !(values = start())) return nullptr;
  return MirrorTestViewer::connect(*values, std::move(options));
}

std::optional<std::string> WaylandSessionRig::restoreToken() const {
  std::lock_guard lock(mutex_);
  return token_;
}

}  // namespace velmoria::hosttest
