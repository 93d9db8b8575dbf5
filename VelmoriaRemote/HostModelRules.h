#pragma once

#include <cstddef>
#include <cstdint>

#include "VelmoriaMirrorHost/Controller/MirrorHostControllerStartError.h"
#include "VelmoriaRemote/HostModelPhase.h"

namespace velmoria {

// The host model's decisions, apart from the model that acts on them: which
// phase sharing settles on, and what follows a controller report or a fresh
// reading of the permissions.
namespace HostModelRules {

// Where start() settles while sharing is on.
HostModelPhase phaseAfterStart(bool pairsHandedOver, bool screenCaptureAllowed);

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
AfterControllerChange afterControllerChange(const HostModelPhase& phase, bool controllerWaiting, bool adding,
                                            std::size_t connections, std::size_t waitingFrom);

// What follows a fresh reading of the permissions while sharing is on.
enum class AfterPermissions : std::uint8_t {
  nothing,
  beginAdding,  // the control permission changed under an open invitation
  restart,      // capture was missing, or the paired devices are not loaded yet
};
AfterPermissions afterPermissions(bool controlChanged, bool adding, const HostModelPhase& phase,
                                  bool pairsLoaded);

}  // namespace HostModelRules
}  // namespace velmoria
