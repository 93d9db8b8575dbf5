/*
 * Holds the words of the application's windows and menus as one constant array of keys and English
 * texts, wrapped in a table that other code reaches by reference. Callers name a text by a string
 * literal, as KeychainWords does with keychainLockedRetry, so the compiler does not notice when
 * the two spellings drift apart: rename a key here and at its callers together. Some texts are
 * parts of a longer message: the PairingLockedNext, PairingUnavailableNext and PairingFailedNext
 * entries follow keychainPairingNotSaved after one space, so each must read as a sentence of its
 * own. Tests compare some texts word for word.
 */
#include "VelmoriaRemote/Words/RemoteTexts.h"

namespace velmoria {
namespace {

// Grouped by window; each group keeps its keys together.
constexpr ui::TextTable::Entry entries[] = {
    // The main window's host section.
    {"hostSectionTitle", "This Computer"},
    {"hostToggleTitle", "Share This Computer"},
    {"hostScreenRecordingTitle", "Screen Access Needed"},
    {"hostScreenRecordingDetail", "Velmoria Remote needs to read this screen to share it."},
    {"hostScreenRecordingPortalDetail",
     "This desktop asks you which screens to share. Switch sharing off and on, then allow it when asked."},
    {"hostViewOnlyTitle", "View Only on This Desktop"},
    {"hostViewOnlyDetail",
     "This desktop lets other computers watch this screen but not control it. GNOME and KDE Plasma let them "
     "control it too."},
    {"hostNoNetworkTitle", "No Network"},
    {"hostNoNetworkDetail", "Connect to a network so other computers can find this one."},
    {"hostFailedTitle", "Sharing Could Not Start"},
    {"hostAccessibilityTitle", "Remote Control Needed"},
    {"hostAccessibilityDetail", "Allow it so other computers can type and click here."},
    {"hostCaptureStuckTitle", "Screen Capture Stopped"},
    {"hostCaptureStuckDetail",
     "The screen stopped sending pictures. Quit Velmoria Remote and open it again."},
    {"hostAllow", "Allow"},
    {"hostRetry", "Try Again"},
    {"hostAddDevice", "Add Device"},
    {"hostControlAvailableNextConnection",
     "Remote control is allowed now. It takes effect the next time a device connects."},
    {"hostNoDevicesMessage", "No paired devices yet. Add one to view this computer from it."},
    {"hostDeviceNotConnected", "Not connected"},
    {"hostDeviceControlling", "Controlling"},
    {"hostDeviceViewing", "Viewing"},
    {"hostDisconnectDevice", "Disconnect"},
    {"hostRemoveDevice", "Remove"},

    // The add-device sheet.
    {"hostWaitingMessage", "Scan this code on the other device, or open the link there."},
    {"hostWaitingExpiry",
     "Each code works once. If nobody uses it within 60 seconds, a new code replaces it; the old one "
     "no longer works."},
    {"hostCopyLink", "Copy Link"},
    {"hostLinkCopied", "Link Copied"},
    {"hostCancelAdding", "Cancel"},
    {"hostQRCodeLabel", "Invitation code"},

    // The menu-bar item and the application's menus.
    {"hostConnectedMessage", "A device is connected"},
    {"hostDisconnect", "Disconnect All"},
    {"hostMenuOpenWindow", "Open Velmoria Remote"},
    {"hostMenuUpdate", "Check for Updates…"},
    {"hostMenuQuit", "Quit Velmoria Remote"},
    {"hostMenuSharingLabel", "Velmoria Remote, a device is connected"},
    {"hostMenuIdleLabel", "Velmoria Remote"},
    {"linkHelp", "Velmoria Remote User Guide"},
    {"linkPrivacyPolicy", "Privacy Note"},
    {"menuHelp", "&Help"},
    {"menuFile", "&File"},
    {"menuQuit", "&Quit"},
    {"helpCannotOpenTitle", "Cannot Open the Document"},
    {"helpNoOpener", "No application on this computer opens it. You can find it here:\n%1"},
    {"helpMissing", "The document was not installed with this copy of Velmoria Remote."},

    // General settings.
    {"settingsGeneral", "General"},
    {"settingsOpenAtLoginDetail", "Start Velmoria Remote when you log in."},
    {"settingsKeepAwake", "Keep Awake While Sharing"},
    {"settingsKeepAwakeDetail", "This computer does not go to sleep while sharing is on."},
    {"settingsKeepAwakeUnavailable",
     "Velmoria Remote cannot keep this computer awake: no power service (logind) answers. It may go to "
     "sleep while sharing."},
    {"settingsMenuBarIconDetail", "Show Velmoria Remote in the system tray."},
    {"settingsMenuBarIconNoTray",
     "This desktop shows no system tray, so this window stands for Velmoria Remote: closing it quits the "
     "program unless sharing is on."},

    // Other computers, the add-computer sheet and the viewer window.
    {"viewerSectionTitle", "Other Computers"},
    {"viewerNoMacs", "No computers yet. Add one with its invitation link."},
    {"viewerViewMac", "View"},
    {"viewerRemoveMac", "Remove"},
    {"viewerAddMac", "Add Computer"},
    {"viewerAddMacMessage",
     "On the other computer, switch sharing on and choose Add Device. Copy its link, then paste it here."},
    {"viewerCancel", "Cancel"},
    {"viewerPaste", "Paste"},
    {"viewerNotOurLink", "This is not a Velmoria Remote invitation link."},
    {"viewerOwnMac", "This link is for this computer. Open it on another computer."},
    {"viewerTitle", "Velmoria Remote Viewer"},
    {"viewingRemoveMac", "Remove This Computer"},
    {"viewingInvitationExpired",
     "Nothing answers at this invitation's addresses. The invitation may have expired: ask for a new one "
     "on the other computer."},
    {"viewerMacsUnreadableTitle", "Saved Computers Unavailable"},
    {"viewerKeyringWaitingDetail", "Unlock the keyring to see the saved computers."},
    {"viewerRetry", "Try Again"},

    // The keyring: waiting for it, and why it stood in the way.
    {"keychainWaitingTitle", "Waiting for the Keyring"},
    {"hostKeyringWaitingDetail", "Sharing starts once the keyring is unlocked."},
    {"keychainLockedRetry", "The keyring is locked. Unlock it, then try again."},
    {"keychainUnavailableRetry", "No keyring is available. Start GNOME Keyring or KWallet, then try again."},
    {"keychainFailedRetry", "The keyring did not answer. Try again."},
    {"keychainPairingNotSaved", "The pairing could not be saved because the keyring is locked or missing."},
    {"viewerPairingLockedNext", "Unlock the keyring, then ask for a new invitation."},
    {"viewerPairingUnavailableNext",
     "No keyring is available: start GNOME Keyring or KWallet, then ask for a new invitation."},
    {"viewerPairingFailedNext", "Ask for a new invitation to try again."},
    {"hostPairingLockedNext", "Unlock the keyring, then add the device again."},
    {"hostPairingUnavailableNext",
     "No keyring is available: start GNOME Keyring or KWallet, then add the device again."},
    {"hostPairingFailedNext", "Add the device again to try again."},
};

// The array states no length, so a new entry needs no count changed. Array and table are constant
// expressions with static storage: they are set before any code runs, so a static object elsewhere
// can already ask for a text, and they last until the program ends. The long texts above are
// adjacent literals joined with nothing between them, which is why the first piece ends in a
// space. The %1 in helpNoOpener is a place marker for QString::arg, and the ampersand in menuFile
// makes F its shortcut letter; a reworded text has to keep them.
constexpr ui::TextTable table{entries};

}  // namespace

// The table sits in an unnamed namespace, so this is how other files reach it: remoteText goes
// through here for a single text, and the viewer's menu calls it directly for its removal item. It
// hands out a reference to the one constant table, so nothing is copied and a caller may keep the
// reference. For example, retry with KeychainStatus::locked asks for keychainLockedRetry and gets
// "The keyring is locked. Unlock it, then try again." remoteText returns a QString by value, so a
// caller can build on it, as pairingNotSaved does when it joins two texts.
const ui::TextTable& remoteTexts() {
  return table;
}

}  // namespace velmoria
