#include "VelmoriaPermissions/PermissionsTexts.h"

#include <array>

namespace velmoria {
namespace {

constexpr std::array<ui::TextTable::Entry, 8> entries = {{
    {"permissionScreenRecordingTitle", "Screen Recording"},
    {"permissionScreenRecordingDetail",
     "Velmoria Remote reads this screen through the X server, and the X server does not let it. Make sure "
     "Velmoria Remote runs in the desktop session whose screen you want to share."},
    {"permissionScreenRecordingWayland",
     "Sharing this screen needs an X11 session. In a Wayland session Velmoria Remote sees only the windows "
     "of X11 programs, not the screen. Log out and choose an X11 (Xorg) session at the login screen to share "
     "it."},
    {"permissionAccessibilityTitle", "Remote Control"},
    {"permissionAccessibilityDetail",
     "Other computers type and move the pointer here through the X server's XTEST extension, which this X "
     "server does not offer. Turn XTEST on in the X server's settings to let them control this computer."},
    {"permissionForcedMissing", "Reported as missing because %1 is set."},
    {"permissionClosesWhenGranted", "This window closes by itself once the permission is there."},
    {"permissionGuideClose", "Close"},
}};

constexpr ui::TextTable table{entries};

}  // namespace

const ui::TextTable& permissionsTexts() {
  return table;
}

}  // namespace velmoria
