#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

// The role rule, tested in this order: connected, not view-only, holding
// control, the host not refusing input. Until the host reports its support,
// a connected viewer that holds control is in control.
void MirrorDisplay::updateRole() {
  bool control = *state_ == State::connected;
  control = control && *mode_ != InputMode::viewOnly;
  control = control && *hasControl_;
  control =
      control && (!volumeSupport_->has_value() || (*volumeSupport_)->contains(MirrorVolumeSupport::allowed));
  applyRole(control ? Role::control : Role::view);
}

// Runs on every evaluation, also when the role stays: in the view role the
// pending volume requests are forgotten and the clipboard is freed.
void MirrorDisplay::applyRole(Role role) {
  if (role == Role::view) {
    pendingVolume_.modify([](std::set<std::uint32_t>& pending) { pending.clear(); });
    volumeFailed_.set(false);
  }
  role_.set(role);
  input_->setRole(role);
  if (session_) session_->clipboard()->setAllowsInput(role == Role::control);
  if (role == Role::view && clipboardOperation_) {
    const ClipboardOperation operation = std::exchange(clipboardOperation_, std::nullopt).value();
    if (operation.complete)
      operation.complete(ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
  }
}

void MirrorDisplay::applyControl(bool granted) {
  if (granted == *hasControl_) return;
  if (!granted) releaseInput();
  hasControl_.set(granted);
  if (pair_->has_value()) {
    if (granted) {
      viewingPair_.reset();
    } else {
      viewingPair_ = (*pair_)->id;
    }
  }
  updateRole();
}

void MirrorDisplay::applyVolumeMessage(const MirrorVolumeMessage& message) {
  if (const auto* support = std::get_if<MirrorVolumeMessage::Support>(&message.value)) {
    const bool allowed = support->support.contains(MirrorVolumeSupport::allowed);
    if (*role_ == Role::control && !allowed) {
      // Only a permission granted earlier in this attempt counts as withdrawn.
      inputRevocationNotice_.set(volumeSupport_->has_value() &&
                                 (*volumeSupport_)->contains(MirrorVolumeSupport::allowed));
      releaseInput();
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
void MirrorDisplay::applyClipboardCapability(ViewerClipboardSession::HostCapability capability) {
  using HostCapability = ViewerClipboardSession::HostCapability;
  if (!clipboardCapability_.set(capability)) return;
  if (capability == HostCapability::revoked && clipboardOperation_) {
    const ClipboardOperation operation = std::exchange(clipboardOperation_, std::nullopt).value();
    if (operation.complete)
      operation.complete(ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
  }
}

void MirrorDisplay::exchangeClipboard(std::optional<MirrorClipboardValue> value,
                                      ClipboardCompletion completion) {
  if (!canUseClipboard() || !session_ || clipboardOperation_) {
    if (completion) completion(ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
    return;
  }
  const std::uint64_t id = nextClipboardID_++;
  clipboardOperation_ = ClipboardOperation{id, std::move(completion)};
  session_->clipboard()->exchange(
      std::move(value), [weak = weak_from_this(), queue = mainQueue_, id](ClipboardOutcome outcome) {
        queue->post([weak, id, outcome = std::move(outcome)]() mutable {
          if (const auto display = weak.lock()) display->clipboardCompleted(id, std::move(outcome));
        });
      });
}

void MirrorDisplay::clipboardCompleted(std::uint64_t id, ClipboardOutcome outcome) {
  // Cancelled, failed by a role or capability change, or of an earlier attempt.
  if (!clipboardOperation_ || clipboardOperation_->id != id) return;
  const bool allowed = canUseClipboard();
  const ClipboardOperation operation = std::exchange(clipboardOperation_, std::nullopt).value();
  if (!operation.complete) return;
  operation.complete(allowed ? std::move(outcome)
                             : ClipboardOutcome::failure(MirrorViewerClipboardError::unavailable));
}

void MirrorDisplay::cancelClipboard() {
  if (session_) session_->clipboard()->cancel();
  clipboardOperation_.reset();
}

void MirrorDisplay::takeControl() {
  if (*state_ != State::connected || *hasControl_ || !session_) return;
  session_->takeControl();
}

void MirrorDisplay::adjustVolume(MirrorVolumeAction action) {
  if (!canPerformVolume(action) || !session_) return;
  releaseLatch();
  const std::uint32_t id = volumeID_.modify([](std::uint32_t& value) { return ++value; });  // wraps to 0
  pendingVolume_.modify([id](std::set<std::uint32_t>& pending) { pending.insert(id); });
  session_->requestVolume(action, id);
}

void MirrorDisplay::setMode(InputMode mode) {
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

void MirrorDisplay::modeChanged(InputMode old) {
  if (*mode_ == old) return;
  // The releases go out while the role is still the old one.
  releaseInput();
  updateRole();
  if (old == InputMode::viewOnly) takeControl();
}

void MirrorDisplay::transmit(const MirrorInputEvent& event) {
  if (transmit_) transmit_(event);
}

}  // namespace velmoria
