#include "VelmoriaMirrorHost/Services/HostServices.h"

#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"
#include "VelmoriaMirrorHost/Input/MirrorKeyRepeat.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Input/DisplayCapabilities.h"
#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/Portal/PortalInputPoster.h"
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

// In a Wayland session the portal decides: the screen may be captured once
// the desktop's question was answered with a grant, input posted when the
// same session took keyboard and pointer too.
std::shared_ptr<MirrorPortalScreen> openPortal(const HostServices::Options& options) {
  if (!options.permissionOverrides.waylandSession) return nullptr;
  return MirrorPortalScreen::create({options.portalBus, options.loadPortalToken, options.savePortalToken});
}

MirrorPermissions::Checks portalChecks(const std::shared_ptr<MirrorPortalScreen>& portal) {
  MirrorPermissions::Checks checks;
  checks.inputPosting = [portal] { return portal->inputPostingAllowed(); };
  checks.screenCapture = [portal] { return portal->screenCaptureAllowed(); };
  checks.inputPostingOffered = [portal] { return portal->offersInput(); };
  checks.requestScreenCapture = [portal](std::function<void()> answered) {
    portal->request(std::move(answered));
  };
  checks.releaseScreenCapture = [portal] { portal->release(); };
  return checks;
}

MirrorPermissions::Checks overridden(MirrorPermissions::Checks checks,
                                     const platform::PermissionOverrides& overrides) {
  checks.inputPosting = overrides.inputPosting(std::move(checks.inputPosting));
  checks.screenCapture = overrides.screenCapture(std::move(checks.screenCapture));
  return checks;
}

}  // namespace

HostServices::HostServices(Options options)
    : options_(std::move(options)),
      input_(openInput(options_.display)),
      pasteboard_(openPasteboard(options_.display)),
      outputVolume_(std::make_shared<platform::OutputVolume>(options_.pulseServer)),
      capabilities_(platform::DisplayCapabilities::create({options_.display, options_.permissionTimeout})),
      portal_(openPortal(options_)),
      permissions_(
          overridden(portal_ ? portalChecks(portal_) : MirrorPermissions::displayChecks(capabilities_),
                     options_.permissionOverrides)),
      trustQueue_(platform::DispatchQueue::create("velmoria.host.trust")) {}

HostServices::~HostServices() {
  shutdown();
}

void HostServices::shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (input_) input_->shutdown();
  if (pasteboard_) pasteboard_->close();
  outputVolume_->close();
  capabilities_->close();
  if (portal_) portal_->release();
  trustQueue_.reset();
}

std::shared_ptr<MirrorEventPoster> HostServices::makeEventPoster() const {
  std::shared_ptr<platform::InputPosting> input = input_;
  if (portal_) {
    // A poster of the portal session granted now; none without keyboard and pointer.
    const auto session = portal_->inputPostingAllowed() ? portal_->session() : nullptr;
    input = session ? std::make_shared<platform::PortalInputPoster>(session, portal_->streams(),
                                                                    platform::PortalInputPoster::Options{})
                    : nullptr;
  }
  return MirrorEventPoster::make({input, std::make_shared<MirrorDefaultSinkOutput>(outputVolume_),
                                  [permissions = permissions_] { return permissions.inputPostingAllowed(); },
                                  MirrorVolumeJobs::shared()});
}

SystemHostClipboard HostServices::generalClipboard() const {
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
