/*
 * Holds the English wording of the permission window as a constant table of key and text pairs,
 * handed out by reference through one function. Callers look texts up by key string, so a key
 * renamed here must be renamed where it is used too.
 */
#include "VelmoriaPermissions/PermissionsTexts.h"

#include <array>

namespace velmoria {
namespace {

// The count is part of the type: a further entry does not compile until it is raised, and a count
// set too high leaves empty entries at the end.
constexpr std::array<ui::TextTable::Entry, 9> entries = {{
    {"permissionScreenRecordingTitle", "Screen Recording"},
    {"permissionScreenRecordingDetail",
     "Velmoria Remote reads this screen through the X server, and the X server does not let it. Make sure "
     "Velmoria Remote runs in the desktop session whose screen you want to share."},
    {"permissionScreenRecordingWayland",
     "This desktop shares its screen only when you allow it: when sharing is switched on, the desktop asks "
     "which screens Velmoria Remote may share. That question was declined or closed. Switch Share This "
     "Computer off and on again and choose Share when the desktop asks."},
    {"permissionAccessibilityWayland",
     "Other computers control this one through the desktop's remote desktop permission, which the desktop "
     "asks for together with the screen. Switch Share This Computer off and on again and allow remote "
     "control when asked. Desktops built on wlroots, such as Sway, offer no remote control: there other "
     "computers can only watch."},
    {"permissionAccessibilityTitle", "Remote Control"},
    {"permissionAccessibilityDetail",
     "Other computers type and move the pointer here through the X server's XTEST extension, which this X "
     "server does not offer. Turn XTEST on in the X server's settings to let them control this computer."},
    {"permissionForcedMissing", "Reported as missing because %1 is set."},
    {"permissionClosesWhenGranted", "This window closes by itself once the permission is there."},
    {"permissionGuideClose", "Close"},
}};

// Being constexpr, the table is ready before any code runs, and the reference given out stays
// valid for the whole program.
constexpr ui::TextTable table{entries};

}  // namespace

const ui::TextTable& permissionsTexts() {
  return table;
}

}  // namespace velmoria
