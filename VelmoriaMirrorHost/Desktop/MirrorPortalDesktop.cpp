/*
 * Serves the desktop interface from one shared screen object, which holds the portal session, its
 * streams and the grant. Captures, display watchers, input posters and permission checks are all
 * made from that object, so a grant obtained through the checks is the one the other calls work
 * with. The desktop keeps no copy of the grant and asks the screen again on each call.
 */
#include "VelmoriaMirrorHost/Desktop/MirrorPortalDesktop.h"

#include <utility>

#include "VelmoriaMirrorHost/Desktop/composeDisplays.h"
#include "VelmoriaMirrorHost/Displays/MirrorPortalDisplayWatcher.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalCapture.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Portal/PortalInputPoster.h"

namespace velmoria {

MirrorPortalDesktop::MirrorPortalDesktop(std::shared_ptr<MirrorPortalScreen> screen)
    : screen_(std::move(screen)) {}

std::shared_ptr<MirrorHostCapturing> MirrorPortalDesktop::makeCapture() const {
  return MirrorPortalCapture::create(screen_);
}

std::shared_ptr<MirrorHostCapturing> MirrorPortalDesktop::makeComposite(const MirrorCompositeLayout& layout,
                                                                        std::uint32_t representative) const {
  // The factory holds the screen itself, not this desktop, so tiles can still be made after the
  // desktop is released.
  return composeDisplays(layout, representative,
                         [screen = screen_] { return MirrorPortalCapture::create(screen); });
}

std::optional<MirrorRect> MirrorPortalDesktop::screenRect(const MirrorCaptureSource& source) const {
  return MirrorPortalCapture::screenRect(source, *screen_);
}

std::vector<MirrorRemoteDisplay> MirrorPortalDesktop::displays() const {
  return screen_->displays();
}

MirrorHostDisplayWatch::Make MirrorPortalDesktop::displayWatchers() const {
  return MirrorPortalDisplayWatcher::watchers(screen_);
}

std::shared_ptr<platform::InputPosting> MirrorPortalDesktop::inputPosting() const {
  // The session is asked for only while posting is allowed, and may still be null. Either case
  // yields no poster, so none is ever built without a session.
  const auto session = screen_->inputPostingAllowed() ? screen_->session() : nullptr;
  if (!session) return nullptr;
  return std::make_shared<platform::PortalInputPoster>(session, screen_->streams(),
                                                       platform::PortalInputPoster::Options{});
}

bool MirrorPortalDesktop::offersInput() const {
  return screen_->offersInput();
}

// The portal decides: the screen may be captured once the desktop's
// question was answered with a grant, input posted when the same session
// took keyboard and pointer too.
MirrorPermissions::Checks MirrorPortalDesktop::permissionChecks() const {
  MirrorPermissions::Checks checks;
  // Each check owns a share of the screen and asks it when called, so the checks may outlive this
  // desktop and follow later grants and releases.
  checks.inputPosting = [screen = screen_] { return screen->inputPostingAllowed(); };
  checks.screenCapture = [screen = screen_] { return screen->screenCaptureAllowed(); };
  checks.inputPostingOffered = [screen = screen_] { return screen->offersInput(); };
  checks.requestScreenCapture = [screen = screen_](std::function<void()> answered) {
    screen->request(std::move(answered));
  };
  checks.releaseScreenCapture = [screen = screen_] { screen->release(); };
  return checks;
}

void MirrorPortalDesktop::shutdown() {
  // Calls the same release as the releaseScreenCapture check. The screen object itself lives on
  // while captures or checks still share it.
  screen_->release();
}

}  // namespace velmoria
