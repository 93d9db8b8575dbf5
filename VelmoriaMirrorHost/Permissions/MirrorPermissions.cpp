#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"

#include "VelmoriaPlatform/Input/DisplayCapabilities.h"

namespace velmoria {

MirrorPermissions::Checks MirrorPermissions::displayChecks(const std::string& display) {
  return Checks{[display] { return platform::DisplayCapabilities::inputPostingAvailable(display); },
                [display] { return platform::DisplayCapabilities::screenReadable(display); }};
}

const MirrorPermissions& MirrorPermissions::system() {
  static const MirrorPermissions permissions(displayChecks());
  return permissions;
}

}  // namespace velmoria
