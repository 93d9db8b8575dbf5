#include "VelmoriaMirrorViewer/Display/MirrorDisplayControl.h"

#include <utility>

#include "VelmoriaMirrorViewer/Session/MirrorAttemptSession.h"

namespace velmoria {

using Role = MirrorDisplayRole;
using InputMode = MirrorDisplayInputMode;

MirrorDisplayControl::MirrorDisplayControl(const ObservationRegistrar& registrar, Link& link)
    : link_(link),
      hasControl_(registrar, true),
      role_(registrar, Role::view),
      mode_(registrar, InputMode::direct),
      volumeSupport_(registrar, std::nullopt),
      volumeState_(registrar, std::nullopt),
      inputRevocationNotice_(registrar, false),
      volumeFailed_(registrar, false),
      volumeID_(registrar, 0),
      pendingVolume_(registrar, {}),
      clipboardCapability_(registrar, std::nullopt) {}

bool MirrorDisplayControl::hostLacksInputSupport() const {
  return volumeSupport_->has_value() && !(*volumeSupport_)->contains(MirrorVolumeSupport::allowed);
}

bool MirrorDisplayControl::canPerformVolume(MirrorVolumeAction action) const {
  return *role_ == Role::control && volumeSupport_->has_value() && (*volumeSupport_)->allows(action);
}

bool MirrorDisplayControl::canUseClipboard() const {
  return *role_ == Role::control &&
         *clipboardCapability_ == ViewerClipboardSession::HostCapability::available;
}

bool MirrorDisplayControl::isClipboardRevoked() const {
  return *clipboardCapability_ == ViewerClipboardSession::HostCapability::revoked;
}

// The role rule, tested in this order: connected, not view-only, holding
// control, the host not refusing input. Until the host reports its support,
// a connected viewer that holds control is in control.
void MirrorDisplayControl::updateRole() {
  bool control = link_.isPictureConnected();
  control = control && *mode_ != InputMode::viewOnly;
  control = control && *hasControl_;
  control =
      control && (!volumeSupport_->has_value() || (*volumeSupport_)->contains(MirrorVolumeSupport::allowed));
  applyRole(control ? Role::control : Role::view);
}

// Runs on every evaluation, also when the role stays: in the view role the
// pending volume requests are forgotten and the clipboard is freed.
void MirrorDisplayControl::applyRole(Role role) {
  if (role == Role::view) {
    pendingVolume_.modify([](std::set<std::uint32_t>& pending) { pending.clear(); });
    volumeFailed_.set(false);
  }
  role_.set(role);
  link_.roleApplied(role);
  if (MirrorAttemptSession* session = link_.currentSession())
    session->clipboard()->setAllowsInput(role == Role::control);
  if (role == Role::view) failClipboardOperation();
}

void MirrorDisplayControl::attemptEnded() {
  applyRole(Role::view);
  inputRevocationNotice_.set(false);
  volumeSupport_.set(std::nullopt);
  volumeState_.set(std::nullopt);
  clipboardCapability_.set(std::nullopt);
  clipboardOperation_.reset();
}

void MirrorDisplayControl::failClipboardOperation() {
  if (!clipboardOperation_) return;
  const ClipboardOperation operation = std::exchange(clipboardOperation_, std::nullopt).value();
  if (operation.complete)
    operation.complete(ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
}

void MirrorDisplayControl::applyControl(bool granted) {
  if (granted == *hasControl_) return;
  if (!granted) link_.releaseInput();
  hasControl_.set(granted);
  if (const std::optional<Bytes> pairID = link_.shownPairID()) {
    if (granted) {
      viewingPair_.reset();
    } else {
      viewingPair_ = *pairID;
    }
  }
  updateRole();
}

void MirrorDisplayControl::applyVolumeMessage(const MirrorVolumeMessage& message) {
  if (const auto* support = std::get_if<MirrorVolumeMessage::Support>(&message.value)) {
    const bool allowed = support->support.contains(MirrorVolumeSupport::allowed);
    if (*role_ == Role::control && !allowed) {
      // Only a permission granted earlier in this attempt counts as withdrawn.
      inputRevocationNotice_.set(volumeSupport_->has_value() &&
                                 (*volumeSupport_)->contains(MirrorVolumeSupport::allowed));
      link_.releaseInput();
    }
    if (allowed) inputRevocationNotice_.set(false);
    volumeSupport_.set(support->support);
    updateRole();
  } else if (const auto* result = std::get_if<MirrorVolumeMessage::Result>(&message.value)) {
    const bool wasPending = pendingVolume_.modify(
        [id = result->id](std::set<std::uint32_t>& pending) { return pending.erase(id) > 0; });
    if (wasPending && !result->succeeded) volumeFailed_.set(true);
  } else if (const auto* state = std::get_if<MirrorVolumeMessage::State>(&message.value)) {
    volumeState_.set(state->state);
  }
  // Requests and subscriptions only ever go from the viewer to the host.
}

// Follows the host's latest word, as the clipboard session reports it: a
// host withdraws the clipboard when it takes control away and offers it
// again when control comes back, within one attempt.
void MirrorDisplayControl::applyClipboardCapability(ViewerClipboardSession::HostCapability capability) {
  if (!clipboardCapability_.set(capability)) return;
  if (capability == ViewerClipboardSession::HostCapability::revoked) failClipboardOperation();
}

void MirrorDisplayControl::exchangeClipboard(std::optional<MirrorClipboardValue> value,
                                             ClipboardCompletion completion) {
  MirrorAttemptSession* session = link_.currentSession();
  if (!canUseClipboard() || session == nullptr || clipboardOperation_) {
    if (completion) completion(ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
    return;
  }
  const std::uint64_t id = nextClipboardID_++;
  clipboardOperation_ = ClipboardOperation{id, std::move(completion)};
  // Reported on the clipboard queue; the part is reached only on the main
  // thread, and only while its controller lives.
  session->clipboard()->exchange(std::move(value), [hop = link_.mainHop(), this,
                                                    id](ClipboardOutcome outcome) {
    hop([this, id, outcome = std::move(outcome)]() mutable { clipboardCompleted(id, std::move(outcome)); });
  });
}

void MirrorDisplayControl::clipboardCompleted(std::uint64_t id, ClipboardOutcome outcome) {
  // Cancelled, failed by a role or capability change, or of an earlier attempt.
  if (!clipboardOperation_ || clipboardOperation_->id != id) return;
  const bool allowed = canUseClipboard();
  const ClipboardOperation operation = std::exchange(clipboardOperation_, std::nullopt).value();
  if (!operation.complete) return;
  operation.complete(allowed ? std::move(outcome)
                             : ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
}

void MirrorDisplayControl::cancelClipboard() {
  if (MirrorAttemptSession* session = link_.currentSession()) session->clipboard()->cancel();
  clipboardOperation_.reset();
}

void MirrorDisplayControl::takeControl() {
  MirrorAttemptSession* session = link_.currentSession();
  if (!link_.isPictureConnected() || *hasControl_ || session == nullptr) return;
  session->takeControl();
}

void MirrorDisplayControl::adjustVolume(MirrorVolumeAction action) {
  MirrorAttemptSession* session = link_.currentSession();
  if (!canPerformVolume(action) || session == nullptr) return;
  link_.releaseLatchedModifiers();
  const std::uint32_t id = volumeID_.modify([](std::uint32_t& value) { return ++value; });  // wraps to 0
  pendingVolume_.modify([id](std::set<std::uint32_t>& pending) { pending.insert(id); });
  session->requestVolume(action, id);
}

void MirrorDisplayControl::setMode(InputMode mode) {
  if (mode == *mode_) return;
  const InputMode old = *mode_;
  mode_.set(mode);
  if (mode == InputMode::trackpad) {
    // Not a mode of its own here: it becomes direct at once, as a second
    // change from trackpad; the first change does nothing more.
    mode_.set(InputMode::direct);
    modeChanged(InputMode::trackpad);
    return;
  }
  modeChanged(old);
}

void MirrorDisplayControl::modeChanged(InputMode old) {
  if (*mode_ == old) return;
  // The releases go out while the role is still the old one.
  link_.releaseInput();
  updateRole();
  if (old == InputMode::viewOnly) takeControl();
}

}  // namespace velmoria
