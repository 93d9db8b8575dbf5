#pragma once

namespace velmoria::PresenceRules {

// Where the program shows that it runs: its tray item when that is shown
// (a tray host is there and the item is inserted), else its main window.
// Without the tray item, the program ends when its last window closes, and
// closing the main window while this computer is shared or a viewer is
// connected minimises it instead, so the program stays within reach.

enum class MainWindowClose { close, minimise };

// What the choice depends on.
struct Presence {
  bool trayItemShown = false;
  bool sharingOn = false;
  bool viewerConnected = false;
};

MainWindowClose onMainWindowClose(const Presence& presence);

// Whether closing the last window ends the program.
inline bool quitsWithLastWindow(bool trayItemShown) {
  return !trayItemShown;
}

}  // namespace velmoria::PresenceRules
