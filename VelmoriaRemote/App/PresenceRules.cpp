/*
 * Picks close or minimise for the main window; with the tray item shown, sharing and viewers are
 * not consulted.
 */
#include "VelmoriaRemote/App/PresenceRules.h"

namespace velmoria::PresenceRules {

MainWindowClose onMainWindowClose(const Presence& presence) {
  if (presence.trayItemShown) return MainWindowClose::close;
  return presence.sharingOn || presence.viewerConnected ? MainWindowClose::minimise : MainWindowClose::close;
}

}  // namespace velmoria::PresenceRules
