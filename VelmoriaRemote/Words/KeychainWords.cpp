/*
 * Turns a keychain status into the advice the windows show by choosing keys of the text table. The
 * switches have no default: a status without advice of its own ends at the general failure text.
 */
#include "VelmoriaRemote/Words/KeychainWords.h"

#include "VelmoriaRemote/Words/RemoteTexts.h"

namespace velmoria::KeychainWords {

using platform::KeychainStatus;

QString retry(KeychainStatus why) {
  switch (why) {
    case KeychainStatus::locked:
      return remoteText("keychainLockedRetry");
    case KeychainStatus::unavailable:
      return remoteText("keychainUnavailableRetry");
    case KeychainStatus::itemNotFound:
    case KeychainStatus::failed:
      break;
  }
  return remoteText("keychainFailedRetry");
}

QString pairingNotSaved(KeychainStatus why, Side side) {
  const bool viewer = side == Side::viewer;
  // The general failure is the starting choice, so itemNotFound and failed keep it: for the viewer
  // the message then ends with "Ask for a new invitation to try again."
  const char* next = viewer ? "viewerPairingFailedNext" : "hostPairingFailedNext";
  switch (why) {
    case KeychainStatus::locked:
      next = viewer ? "viewerPairingLockedNext" : "hostPairingLockedNext";
      break;
    case KeychainStatus::unavailable:
      next = viewer ? "viewerPairingUnavailableNext" : "hostPairingUnavailableNext";
      break;
    case KeychainStatus::itemNotFound:
    case KeychainStatus::failed:
      break;
  }
  return remoteText("keychainPairingNotSaved") + QLatin1Char(' ') + remoteText(next);
}

}  // namespace velmoria::KeychainWords
