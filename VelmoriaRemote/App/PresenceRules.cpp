#include "VelmoriaRemote/App/PresenceRules.h"

namespace velmoria::PresenceRules {

MainWindowClose onMainWindowClose(bool trayItemShown, bool sharingOn, bool viewerConnected) {
  if (trayItemShown) return MainWindowClose::close;
  return sharingOn || viewerConnected ? MainWindowClose::minimise : MainWindowClose::close;
}

}  // namespace velmoria::PresenceRules
