/*
 * Turns readings passed in by the caller into the next phase or step, keeping no state and acting
 * on nothing itself. Where several conditions hold at once, the earlier test decides, so the order
 * of the tests is part of the rules.
 */
#include "VelmoriaRemote/Models/HostModelRules.h"

namespace velmoria::HostModelRules {

HostModelPhase phaseAfterStart(const StartState& state) {
  // With both flags false the result is `failed`, not `needsScreenRecording`.
  if (!state.pairsHandedOver) return HostModelPhase::failed();
  return state.screenCaptureAllowed ? HostModelPhase::ready() : HostModelPhase::needsScreenRecording();
}

StartFailure afterStartFailure(const MirrorHostControllerStartError& error) {
  using Kind = MirrorHostControllerStartError::Kind;
  switch (error.kind) {
    case Kind::switchOff:
      return {HostModelPhase::off(), false};
    case Kind::screenCaptureNotAllowed:
      return {HostModelPhase::needsScreenRecording(), false};
    case Kind::noNetwork:
      return {HostModelPhase::noNetwork(), false};
    case Kind::cancelled:
    case Kind::session:
      break;
  }
  return {HostModelPhase::failed(), true};
}

AfterControllerChange afterControllerChange(const HostModelPhase& phase, const ControllerReport& report) {
  if (!phase.isWaiting() || report.controllerWaiting) return AfterControllerChange::nothing;
  if (!report.adding) return AfterControllerChange::start;
  // Only a risen count means a viewer: from 2 to 3 gives `viewerCameIn`, while 2 to 2 or 2 to 1
  // gives `reopen`.
  return report.connections > report.waitingFrom ? AfterControllerChange::viewerCameIn
                                                 : AfterControllerChange::reopen;
}

AfterPermissions afterPermissions(const HostModelPhase& phase, const PermissionsReading& reading) {
  // Tested first, so a control change while adding wins even if capture is missing too.
  if (reading.controlChanged && reading.adding) return AfterPermissions::beginAdding;
  if (phase.value == HostModelPhase::Case::needsScreenRecording) return AfterPermissions::restart;
  if (!reading.pairsLoaded) return AfterPermissions::restart;
  return AfterPermissions::nothing;
}

}  // namespace velmoria::HostModelRules
