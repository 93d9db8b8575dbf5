/*
 * Wraps a display in two closures that share its ownership and query it at each call. Without a
 * display both checks stay empty.
 */
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"

#include "VelmoriaPlatform/Input/DisplayCapabilities.h"

namespace velmoria {

MirrorPermissions::Checks MirrorPermissions::displayChecks(
    const std::shared_ptr<platform::DisplayCapabilities>& display) {
  if (!display) return {};
  return Checks{[display] { return display->inputPostingAvailable(); },
                [display] { return display->screenReadable(); }};
}

}  // namespace velmoria
