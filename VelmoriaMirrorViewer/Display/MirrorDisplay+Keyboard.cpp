/*
 * Sends hardware keys, tapped keys, latched modifiers and shortcuts to the host as input events. A
 * hardware press may be swallowed, replaced by a shortcut's strokes, or held back because the
 * latch has that modifier down already; two sets of codes remember the first two cases until the
 * key comes up. Strokes made here rather than by the user go through sendUnlessHeld, which
 * consults heldKeys_.
 */
#include <algorithm>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria {

namespace {

bool isModifierKeyCode(std::uint16_t code) {
  return MirrorKeyMap::modifierKeyCodes().contains(code);
}

}  // namespace

// Sends only in the control role and while an attempt runs; both are read
// afresh for every event.
void MirrorDisplay::sendEvent(const MirrorInputEvent& event) {
  if (*role_ == Role::control && transmit_) transmit_(event);
}

// A key the user holds is neither pressed again nor released for them.
void MirrorDisplay::sendUnlessHeld(const MirrorInputEvent& event) {
  if (const auto* key = std::get_if<MirrorInputEvent::Key>(&event.value);
      key && heldKeys_.contains(key->code))
    return;
  sendEvent(event);
}

void MirrorDisplay::sendKey(std::uint16_t code, bool down) {
  if (down) {
    hasHardwareKeyboard_.set(true);
    if (const auto action = volumeActionForKeyCode(code); action && !canPerformVolume(*action)) {
      // Neither the press nor, later, its release goes to the host.
      swallowedVolumeKeys_.insert(code);
      releaseLatch();
      return;
    }
    // Tried only with an empty latch: substituteStrokes looks at the held keys and would not see a
    // latched modifier.
    if (latch_->isEmpty()) {
      if (const auto shortcut = substituteStrokes(code)) {
        // The host gets the shortcut instead of this key, so the key's release must be dropped
        // later; the erase below does that and frees the code for its next press.
        substituted_.insert(code);
        for (const MirrorInputEvent& event : shortcut->inputEvents(heldKeys_.sortedCodes())) sendEvent(event);
        return;
      }
    }
  } else {
    if (substituted_.erase(code) > 0) return;
    if (swallowedVolumeKeys_.erase(code) > 0) return;
  }
  // The latch has this modifier down on the host already. Passing on the physical key's release
  // would lift it too early.
  const auto& latched = latch_->latched;
  if (std::any_of(latched.begin(), latched.end(),
                  [code](MirrorModifier modifier) { return keyCode(modifier) == code; })) {
    return;
  }
  // With Command latched, the press of C goes out under it, then the release of C, and after that
  // the latch is let go.
  sendEvent(MirrorInputEvent::key(code, down));
  // A completed ordinary key uses up the latched modifiers.
  if (!down && !isModifierKeyCode(code)) releaseLatch();
}

std::optional<MirrorShortcut> MirrorDisplay::substituteStrokes(std::uint16_t code) const {
  std::set<MirrorModifier> held;
  // Only physically held keys count, and two key codes of the same modifier make one entry in the
  // set.
  for (const std::uint16_t heldCode : heldKeys_.sortedCodes()) {
    if (const auto modifier = modifierForKeyCode(heldCode)) held.insert(*modifier);
  }
  return MirrorShortcut::forLocalTrigger(code, held);
}

void MirrorDisplay::send(const MirrorShortcut& shortcut) {
  if (*role_ != Role::control) return;
  // Comes first, so that latched modifiers do not mix into the shortcut's strokes.
  releaseLatch();
  for (const MirrorInputEvent& event : shortcut.inputEvents()) sendUnlessHeld(event);
}

void MirrorDisplay::toggleLatch(MirrorModifier modifier) {
  if (*role_ != Role::control) return;
  const auto events =
      latch_.modify([modifier](MirrorModifierLatch& latch) { return latch.toggle(modifier); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

void MirrorDisplay::tapKey(std::uint16_t code) {
  if (*role_ != Role::control) return;
  if (const auto action = volumeActionForKeyCode(code)) {
    adjustVolume(*action);
    return;
  }
  const auto events = latch_.modify([code](MirrorModifierLatch& latch) { return latch.tap(code); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

// Has no role check of its own: the latch empties even when sendEvent then drops the events, so no
// modifier stays latched on this side.
void MirrorDisplay::releaseLatch() {
  if (latch_->isEmpty()) return;
  const auto events = latch_.modify([](MirrorModifierLatch& latch) { return latch.release(); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

void MirrorDisplay::releaseHeldKeys() {
  for (const std::uint16_t code : heldKeys_.releaseOrder()) {
    // Removed before sending, so that sendUnlessHeld no longer counts the key as held. Going
    // through sendKey also drops the release of a key whose press was swallowed or substituted.
    if (heldKeys_.remove(code)) sendKey(code, false);
  }
}

}  // namespace velmoria
