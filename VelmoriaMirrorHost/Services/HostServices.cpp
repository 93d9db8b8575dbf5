/*
 * Opens the services of one display, picks the desktop back end that uses them, and builds the
 * objects a session needs from the result. Input and capabilities are opened first and handed to
 * the desktop, whose permission checks then pass through the overrides into permissions_. Input
 * and clipboard may be null after a failed opening; the other services are used without a check.
 * shutdown() runs its steps once, and the factory methods belong before it.
 */
#include "VelmoriaMirrorHost/Services/HostServices.h"

#include "VelmoriaMirrorHost/Desktop/MirrorPortalDesktop.h"
#include "VelmoriaMirrorHost/Desktop/MirrorX11Desktop.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"
#include "VelmoriaMirrorHost/Input/MirrorKeyRepeat.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Input/DisplayCapabilities.h"
#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

namespace {

const platform::Logger& hostLog() {
  static const platform::Logger instance("mirror.host");
  return instance;
}

std::shared_ptr<platform::InputPoster> openInput(const std::string& display) {
  platform::InputPoster::Options options;
  options.display = display;
  // An InputError alone turns into a null poster; any other exception leaves the HostServices
  // constructor.
  try {
    return platform::InputPoster::open(options);
  } catch (const platform::InputError& error) {
    hostLog().warning(std::string("input cannot be posted: ") + error.what());
    return nullptr;
  }
}

std::shared_ptr<platform::Pasteboard> openPasteboard(const std::string& display) {
  try {
    return platform::Pasteboard::open(display, platform::Pasteboard::generalName);
  } catch (const platform::PasteboardError& error) {
    hostLog().warning(std::string("the clipboard cannot be reached: ") + error.what());
    return nullptr;
  }
}

// The one place where the session type decides: a Wayland session shares
// its screens and takes input through the desktop portal; otherwise the X
// display is the desktop.
std::shared_ptr<MirrorHostDesktop> openDesktop(
    const HostServices::Options& options, const std::shared_ptr<platform::InputPoster>& input,
    const std::shared_ptr<platform::DisplayCapabilities>& capabilities) {
  if (options.permissionOverrides.waylandSession) {
    // This branch uses neither `input` nor `capabilities`, though the constructor has opened both
    // by now.
    return std::make_shared<MirrorPortalDesktop>(
        MirrorPortalScreen::create({options.portalBus, options.loadPortalToken, options.savePortalToken}));
  }
  return std::make_shared<MirrorX11Desktop>(
      MirrorX11Desktop::Services{platform::XConnectionService::create(options.display), input, capabilities});
}

MirrorPermissions::Checks overridden(MirrorPermissions::Checks checks,
                                     const platform::PermissionOverrides& overrides) {
  // Each check is moved into its override, and what comes back takes its place, so the result
  // stands in the same field.
  checks.inputPosting = overrides.inputPosting(std::move(checks.inputPosting));
  checks.screenCapture = overrides.screenCapture(std::move(checks.screenCapture));
  return checks;
}

}  // namespace

// The initializers read options_, because the parameter has already been moved from. Fields are
// built in the order the class declares them, so desktop_ must stay declared after input_ and
// capabilities_, and permissions_ after desktop_; otherwise one would be built from a field that
// does not exist yet.
HostServices::HostServices(Options options)
    : options_(std::move(options)),
      input_(openInput(options_.display)),
      pasteboard_(openPasteboard(options_.display)),
      outputVolume_(std::make_shared<platform::OutputVolume>(options_.pulseServer)),
      capabilities_(platform::DisplayCapabilities::create({options_.display, options_.permissionTimeout})),
      desktop_(openDesktop(options_, input_, capabilities_)),
      permissions_(overridden(desktop_->permissionChecks(), options_.permissionOverrides)),
      trustQueue_(platform::DispatchQueue::create("velmoria.host.trust")) {}

HostServices::~HostServices() {
  shutdown();
}

void HostServices::shutdown() {
  // The flag is a plain bool without a lock, so calls must not overlap; a repeated call, such as
  // the destructor's, does nothing.
  if (shutDown_) return;
  shutDown_ = true;
  if (input_) input_->shutdown();
  if (pasteboard_) pasteboard_->close();
  outputVolume_->close();
  capabilities_->close();
  // The X desktop shares input_ and capabilities_, so its shutdown() runs with both already
  // closed.
  desktop_->shutdown();
  // After this inputTrustScheduling() would pass on a null queue, so it has to be called earlier.
  trustQueue_.reset();
}

std::shared_ptr<MirrorEventPoster> HostServices::makeEventPoster() const {
  return MirrorEventPoster::make({desktop_->inputPosting(),
                                  std::make_shared<MirrorDefaultSinkOutput>(outputVolume_),
                                  [permissions = permissions_] { return permissions.inputPostingAllowed(); },
                                  MirrorVolumeJobs::shared()});
}

SystemHostClipboard HostServices::generalClipboard() const {
  // pasteboard_ is passed on even when null, as input_ is in keyRepeat().
  return SystemHostClipboard::general(pasteboard_);
}

platform::KeyRepeatSettings HostServices::keyRepeat() const {
  return mirrorSystemKeyRepeat(input_);
}

MirrorInputTrust::Scheduling HostServices::inputTrustScheduling(
    const std::shared_ptr<platform::MainQueue>& main) const {
  return MirrorInputTrust::queueScheduling(trustQueue_, main);
}

std::optional<std::int64_t> HostServices::encoderLongEdge() const {
  // Callers arriving during the first try block until it ends, then read the same value. A
  // MirrorEncoderError is caught inside, so the try counts as done and is not repeated: the answer
  // stays none, the same as for an encoder without a limit. Another exception would reach the
  // caller and leave the next call to try again.
  std::call_once(encoderAsked_, [this] {
    // A small picture: which encoder opens does not depend on the size.
    const MirrorEncoderSettings probe{640, 360, 60, 20'000'000, true};
    try {
      encoderLongEdge_ = MirrorEncoder::choose(probe).maxLongEdge();
    } catch (const MirrorEncoderError& error) {
      hostLog().error(std::string("No HEVC encoder opens: ") + error.what());
    }
  });
  return encoderLongEdge_;
}

}  // namespace velmoria
