/*
 * Turns hardware key presses, shortcuts and on-screen taps into input events for the host.
 * Hardware keys come in through sendKey, which decides whether a stroke is sent, replaced by a
 * shortcut or swallowed; the other entry points build their events from the latch or a shortcut
 * and pass them through sendUnlessHeld. Both ways end in sendEvent, where the role is checked. The
 * held keys and the latch are shared, so that one modifier can be down for two reasons without
 * being sent twice.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplayKeyboard.h"

#include <algorithm>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria {

MirrorDisplayKeyboard::MirrorDisplayKeyboard(const ObservationRegistrar& registrar, Link& link)
    : link_(link), latch_(registrar, {}), hasHardwareKeyboard_(registrar, false) {}

namespace {

bool isModifierKeyCodeForKeyboard(std::uint16_t code) {
  return MirrorKeyMap::modifierKeyCodes().contains(code);
}

}  // namespace

// Sends only in the control role and while an attempt runs; both are read
// afresh for every event.
void MirrorDisplayKeyboard::sendEvent(const MirrorInputEvent& event) {
  if (link_.roleForInput() == MirrorDisplayRole::control) link_.transmitInput(event);
}

// A key the user holds is neither pressed again nor released for them.
void MirrorDisplayKeyboard::sendUnlessHeld(const MirrorInputEvent& event) {
  if (const auto* key = std::get_if<MirrorInputEvent::Key>(&event.value);
      key && heldKeys_.contains(key->code))
    return;
  sendEvent(event);
}

void MirrorDisplayKeyboard::sendKey(std::uint16_t code, bool down) {
  if (down) {
    hasHardwareKeyboard_.set(true);
    if (const auto action = volumeActionForKeyCode(code); action && !link_.allowsVolume(*action)) {
      // Neither the press nor, later, its release goes to the host.
      swallowedVolumeKeys_.insert(code);
      releaseLatch();
      return;
    }
    // A shortcut is looked up only while nothing is latched; with a latched modifier the key goes
    // out as itself.
    if (latch_->isEmpty()) {
      if (const auto shortcut = substituteStrokes(code)) {
        substituted_.insert(code);
        // These bypass sendUnlessHeld, which would drop strokes of keys the user is holding;
        // inputEvents gets the held codes instead.
        for (const MirrorInputEvent& event : shortcut->inputEvents(heldKeys_.sortedCodes())) sendEvent(event);
        return;
      }
    }
  } else {
    // The press left its code in one of these sets, so its release ends here; erasing it lets the
    // next press be judged afresh.
    if (substituted_.erase(code) > 0) return;
    if (swallowedVolumeKeys_.erase(code) > 0) return;
  }
  // The latch already has this modifier down on the host, so the hardware key adds neither a press
  // nor a release.
  const auto& latched = latch_->latched;
  if (std::any_of(latched.begin(), latched.end(),
                  [code](MirrorModifier modifier) { return keyCode(modifier) == code; })) {
    return;
  }
  sendEvent(MirrorInputEvent::key(code, down));
  // A completed ordinary key uses up the latched modifiers.
  if (!down && !isModifierKeyCodeForKeyboard(code)) releaseLatch();
}

std::optional<MirrorShortcut> MirrorDisplayKeyboard::substituteStrokes(std::uint16_t code) const {
  std::set<MirrorModifier> held;
  for (const std::uint16_t heldCode : heldKeys_.sortedCodes()) {
    // Held keys that are no modifiers are left out, so they do not affect the match.
    if (const auto modifier = modifierForKeyCode(heldCode)) held.insert(*modifier);
  }
  return MirrorShortcut::forLocalTrigger(code, held);
}

void MirrorDisplayKeyboard::send(const MirrorShortcut& shortcut) {
  if (link_.roleForInput() != MirrorDisplayRole::control) return;
  // Latched modifiers go up first, or they would mix into the shortcut's strokes.
  releaseLatch();
  for (const MirrorInputEvent& event : shortcut.inputEvents()) sendUnlessHeld(event);
}

void MirrorDisplayKeyboard::toggleLatch(MirrorModifier modifier) {
  if (link_.roleForInput() != MirrorDisplayRole::control) return;
  const auto events =
      latch_.modify([modifier](MirrorModifierLatch& latch) { return latch.toggle(modifier); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

void MirrorDisplayKeyboard::tapKey(std::uint16_t code) {
  if (link_.roleForInput() != MirrorDisplayRole::control) return;
  if (const auto action = volumeActionForKeyCode(code)) {
    link_.adjustVolumeByKey(*action);
    return;
  }
  const auto events = latch_.modify([code](MirrorModifierLatch& latch) { return latch.tap(code); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

void MirrorDisplayKeyboard::releaseLatch() {
  if (latch_->isEmpty()) return;
  const auto events = latch_.modify([](MirrorModifierLatch& latch) { return latch.release(); });
  for (const MirrorInputEvent& event : events) sendUnlessHeld(event);
}

void MirrorDisplayKeyboard::releaseHeldKeys() {
  for (const std::uint16_t code : heldKeys_.releaseOrder()) {
    if (heldKeys_.remove(code)) sendKey(code, false);
  }
}

// The held keys go first: their releases still need the substituted and swallowed marks, or the
// host would get releases for presses it never saw. The latch goes last, when sendUnlessHeld no
// longer withholds a modifier that was also held.
void MirrorDisplayKeyboard::releaseAll() {
  releaseHeldKeys();
  substituted_.clear();
  swallowedVolumeKeys_.clear();
  releaseLatch();
}

}  // namespace velmoria
