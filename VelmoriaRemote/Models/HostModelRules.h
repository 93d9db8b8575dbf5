#pragma once

#include <cstddef>
#include <cstdint>

#include "VelmoriaMirrorHost/Controller/MirrorHostControllerStartError.h"
#include "VelmoriaRemote/Models/HostModelPhase.h"

namespace velmoria {

// The host model's decisions, apart from the model that acts on them: which
// phase sharing settles on, and what follows a controller report or a fresh
// reading of the permissions.
namespace HostModelRules {

// What start() found while sharing is on.
struct StartState {
  // The stored pairs reached the controller.
  bool pairsHandedOver = false;
  bool screenCaptureAllowed = false;
};
// Where start() settles while sharing is on.
HostModelPhase phaseAfterStart(const StartState& state);

// What a failed invitation start leads to. Only failures the controller
// names (off, no capture, no network) say why; any other failure is
// `failed`, and then the controller's stuck-capture flag is worth a fresh
// look, whether or not the invitation still counts.
struct StartFailure {
  HostModelPhase phase;
  bool copiesCaptureStuck = false;
};
StartFailure afterStartFailure(const MirrorHostControllerStartError& error);

// What follows a controller report while sharing is on.
enum class AfterControllerChange : std::uint8_t {
  nothing,       // no invitation was shown, or it still waits for its viewer
  viewerCameIn,  // the invitation's viewer connected: adding ends, start again
  reopen,        // the invitation ended unanswered while adding: a fresh one
  start,         // the invitation ended outside the add-device flow
};
struct ControllerReport {
  // The controller still waits for the invitation's viewer.
  bool controllerWaiting = false;
  // The add-device flow is open.
  bool adding = false;
  std::size_t connections = 0;
  // The connections when the invitation was shown.
  std::size_t waitingFrom = 0;
};
AfterControllerChange afterControllerChange(const HostModelPhase& phase, const ControllerReport& report);

// What follows a fresh reading of the permissions while sharing is on.
enum class AfterPermissions : std::uint8_t {
  nothing,
  beginAdding,  // the control permission changed under an open invitation
  restart,      // capture was missing, or the paired devices are not loaded yet
};
struct PermissionsReading {
  // The control permission changed since the last reading.
  bool controlChanged = false;
  // The add-device flow is open.
  bool adding = false;
  bool pairsLoaded = false;
};
AfterPermissions afterPermissions(const HostModelPhase& phase, const PermissionsReading& reading);

}  // namespace HostModelRules
}  // namespace velmoria
