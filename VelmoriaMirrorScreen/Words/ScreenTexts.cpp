/*
 * Holds the wording of the viewer as one compile-time table of keys and English texts, and lets
 * callers read the table itself, one plain text, or one text with its placeholders filled. Both
 * text functions pass their key straight to the table, so the table decides what a missing key
 * gives. Callers name keys as plain strings: a key renamed here still compiles elsewhere and shows
 * up only as wrong words at run time. Nothing here changes after compilation, so lookups share no
 * mutable state.
 */
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

#include <array>

namespace velmoria::screen {

namespace {

// Hosts and viewers here are Linux computers: the texts speak of computers.
constexpr std::array<ui::TextTable::Entry, 81> entries = {{
    // Alerts of the screen.
    {"clipboardClose", "Close"},
    {"macVolumeFailed", "The volume of the remote computer could not be changed."},
    {"viewingPairingMissedTitle", "Not Saved"},
    {"viewingPairingMissed",
     "%1 was not saved to your computers. Ask for a new invitation to connect again later."},
    {"macInputPermissionTitle", "The remote computer does not allow control"},
    {"macInputPermissionSteps",
     "On the remote computer, allow Velmoria Remote to control the desktop, then connect again."},
    {"macInputRevoked", "The remote computer no longer allows control."},
    {"clipboardPermissionRevokedTitle", "Clipboard Turned Off"},
    {"clipboardPermissionRevokedMessage", "The remote computer no longer shares its clipboard."},

    // Status views.
    {"viewingFailedTitle", "Can't Connect"},
    {"viewingConnecting", "Connecting…"},
    {"viewingWaitingForScreen", "Waiting for the screen…"},
    {"viewingWaitingForKeyring", "Waiting for the keyring to be unlocked…"},
    {"viewingBusyTitle", "Computer Busy"},
    {"viewingBusy", "Someone else is viewing this computer. Try again when they are done."},
    {"viewingForgottenTitle", "No Longer Paired"},
    {"viewingForgotten", "This computer has forgotten this one. Ask for a new invitation to pair again."},
    {"viewingFailed", "The computer could not be reached. Check that it is on and sharing its screen."},
    {"viewingScreenTimeoutTitle", "No Picture"},
    {"viewingEndedTitle", "Disconnected"},
    {"viewingEndedPaired", "The connection ended. You can connect again."},
    {"viewingEnded", "The connection ended. Ask for a new invitation to connect again."},
    {"viewingRetry", "Try Again"},
    {"viewingClose", "Close"},
    {"viewingCancel", "Cancel"},

    // Toolbar and badge.
    {"clipboardTitle", "Clipboard"},
    {"viewingTakeControl", "Take Control"},
    {"viewingControlledElsewhere", "Controlled from another computer"},

    // Quality and display menus.
    {"viewingQuality", "Quality"},
    {"viewingQualityStandard", "Standard"},
    {"viewingQualitySharp", "Sharp"},
    {"viewingQualitySaver", "Data Saver"},
    {"viewingDisplays", "Displays"},
    {"viewingDisplayAll", "All Displays"},
    {"viewingDisplayUnnamed", "Display %1"},
    {"viewingDisplayLeft", "%1 (Left)"},
    {"viewingDisplayRight", "%1 (Right)"},
    {"viewingDisplayNumbered", "%1 (%2)"},

    // Input-mode menu.
    {"viewingInputModeMac", "Input"},
    {"viewingInputControl", "Control"},
    {"viewingInputTrackpad", "Trackpad"},
    {"viewingInputViewOnly", "View Only"},
    {"macInputPermissionHelp", "How to Allow Control…"},

    // Shortcut and volume menus.
    {"viewingShortcuts", "Shortcuts"},
    {"shortcutMissionControl", "Show All Windows"},
    {"shortcutSwitchApp", "Switch Application"},
    {"shortcutSpotlight", "Search"},
    {"shortcutHideApp", "Hide Application"},
    {"shortcutQuitApp", "Quit Application"},
    {"shortcutLockScreen", "Lock Screen"},
    {"macVolume", "Volume"},
    {"keysMute", "Mute"},
    {"keysVolumeDown", "Volume Down"},
    {"keysVolumeUp", "Volume Up"},
    {"macVolumeUnknown", "The remote computer has not reported its volume yet."},
    {"macInputUnavailable", "The remote computer does not allow control."},
    {"macVolumeFixed", "The remote computer's volume level cannot be changed."},
    {"macMuteUnavailable", "The remote computer cannot be muted."},
    {"macMuted", "Muted"},

    // Computer menu of the menu bar.
    {"menuMac", "Computer"},

    // Clipboard sheet.
    {"clipboardSend", "Send This Computer's Clipboard"},
    {"clipboardFetch", "Get the Remote Clipboard"},
    {"clipboardWorking", "Working…"},
    {"clipboardSent", "Sent."},
    {"clipboardReceived", "Copied to this computer's clipboard."},
    {"clipboardDeviceChanged", "Not copied: this computer's clipboard changed meanwhile."},
    {"clipboardUnavailable", "The clipboard is not available now."},
    {"clipboardEmpty", "The remote clipboard is empty."},
    {"clipboardTooLarge", "Too large to send."},
    {"clipboardDenied", "Only text and images can be exchanged."},
    {"clipboardMacChanged", "The remote clipboard changed meanwhile."},
    {"clipboardWriteFailed", "The remote computer could not store it."},
    {"clipboardTimedOut", "The remote computer did not answer in time."},
    {"clipboardDisconnected", "The connection ended."},

    // Accessibility and window words.
    {"viewingVideo", "Remote screen"},
    {"viewingSwitching", "Switching…"},
    {"viewingNavigation", "Computer"},
    {"viewingPrimaryActions", "Actions"},
    {"viewingToolbar", "Viewer"},
    {"viewingInputStatus", "Input status"},
    {"clipboardStatus", "Clipboard status"},
}};

// Being constexpr, the table is ready before any static initialiser runs, so start-up order does
// not matter to its readers. The array size above must follow the list: a list longer than 81
// entries does not compile, but a shorter one can leave blank entries at the end without a word
// from the compiler.
constexpr ui::TextTable table{entries};

}  // namespace

// The reference is to an object with static storage, so callers may keep it. Use it to ask whether
// a key exists: screenText cannot tell, because it answers a missing key with the key itself.
const ui::TextTable& screenTexts() {
  return table;
}

// Placeholders are not touched here: "viewingDisplayUnnamed" comes back as "Display %1". Texts
// that carry arguments go through screenFormat.
QString screenText(std::string_view key) {
  return table.text(key);
}

// The first argument fills %1, the second %2: "viewingDisplayNumbered" with "Panel" and "3" turns
// "%1 (%2)" into "Panel (3)". Arguments are not expanded again, so a display whose own name is
// "%1" keeps that name.
QString screenFormat(std::string_view key, const QStringList& arguments) {
  return table.format(key, arguments);
}

}  // namespace velmoria::screen
