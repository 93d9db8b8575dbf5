/*
 * Serves the desktop interface for an X display from services fixed at construction. Captures,
 * composite tiles, the display list and the watchers all work on the same X connection, while
 * input and permissions come from their own services. Nothing here changes after construction, so
 * the methods take no lock.
 */
#include "VelmoriaMirrorHost/Desktop/MirrorX11Desktop.h"

#include <utility>

#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"
#include "VelmoriaMirrorHost/Desktop/composeDisplays.h"
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Input/InputPoster.h"

namespace velmoria {

MirrorX11Desktop::MirrorX11Desktop(Services services) : services_(std::move(services)) {}

std::shared_ptr<MirrorHostCapturing> MirrorX11Desktop::makeCapture() const {
  return MirrorCapture::create(services_.x);
}

std::shared_ptr<MirrorHostCapturing> MirrorX11Desktop::makeComposite(const MirrorCompositeLayout& layout,
                                                                     std::uint32_t representative) const {
  // The factory copies the shared connection, so it stays valid for tiles made after this call
  // returns.
  return composeDisplays(layout, representative, [x = services_.x] { return MirrorCapture::create(x); });
}

std::optional<MirrorRect> MirrorX11Desktop::screenRect(const MirrorCaptureSource& source) const {
  // The connection is dereferenced here and in displays(), so it must be set.
  return MirrorCapture::screenRect(source, *services_.x);
}

std::vector<MirrorRemoteDisplay> MirrorX11Desktop::displays() const {
  return listActiveDisplays(*services_.x);
}

MirrorHostDisplayWatch::Make MirrorX11Desktop::displayWatchers() const {
  return MirrorHostDisplayWatch::displayWatchers(services_.x);
}

std::shared_ptr<platform::InputPosting> MirrorX11Desktop::inputPosting() const {
  // Every caller gets the same poster; a null one is passed on and means no input.
  return services_.input;
}

MirrorPermissions::Checks MirrorX11Desktop::permissionChecks() const {
  return MirrorPermissions::displayChecks(services_.capabilities);
}

}  // namespace velmoria
