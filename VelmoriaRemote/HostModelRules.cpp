/*
 * Turns the state of sharing into the next phase or step, as plain functions that keep nothing
 * between calls. Their checks run in order and the first match wins, so reordering them changes
 * the outcome.
 */
#include "VelmoriaRemote/HostModelRules.h"

namespace velmoria::HostModelRules {

HostModelPhase phaseAfterStart(bool pairsHandedOver, bool screenCaptureAllowed) {
  // Pairs that were not handed over count as failure even when screen capture is missing too.
  if (!pairsHandedOver) return HostModelPhase::failed();
  return screenCaptureAllowed ? HostModelPhase::ready() : HostModelPhase::needsScreenRecording();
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
    // These kinds name no reason to show, so they leave the switch and end as `failed`.
    case Kind::cancelled:
    case Kind::session:
      break;
  }
  return {HostModelPhase::failed(), true};
}

AfterControllerChange afterControllerChange(const HostModelPhase& phase, bool controllerWaiting, bool adding,
                                            std::size_t connections, std::size_t waitingFrom) {
  if (!phase.isWaiting() || controllerWaiting) return AfterControllerChange::nothing;
  if (!adding) return AfterControllerChange::start;
  // With waitingFrom 1, a count of 2 means the viewer came in; a count still at 1 means a fresh
  // invitation.
  return connections > waitingFrom ? AfterControllerChange::viewerCameIn : AfterControllerChange::reopen;
}

AfterPermissions afterPermissions(bool controlChanged, bool adding, const HostModelPhase& phase,
                                  bool pairsLoaded) {
  // Comes first: an open invitation is begun anew even if a restart would also apply.
  if (controlChanged && adding) return AfterPermissions::beginAdding;
  if (phase.value == HostModelPhase::Case::needsScreenRecording) return AfterPermissions::restart;
  if (!pairsLoaded) return AfterPermissions::restart;
  return AfterPermissions::nothing;
}

}  // namespace velmoria::HostModelRules
