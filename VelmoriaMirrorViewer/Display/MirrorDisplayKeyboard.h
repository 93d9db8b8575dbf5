#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"
#include "VelmoriaMirror/Keys/MirrorModifierLatch.h"
#include "VelmoriaMirror/Keys/MirrorShortcut.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayRole.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

// The keyboard path of a display controller: the keys held on the host, the
// caps-lock state last sent, the latched modifiers, the strokes that stand
// for a shortcut and the volume keys the host may not act on. It sends only
// in the control role, read afresh for every event; it runs on the main
// thread, as its controller does.
class MirrorDisplayKeyboard {
 public:
  // What the path needs of the controller around it.
  class Link {
   public:
    virtual ~Link() = default;
    virtual MirrorDisplayRole roleForInput() const = 0;
    virtual bool allowsVolume(MirrorVolumeAction action) const = 0;
    // A volume key tapped from the viewer screen.
    virtual void adjustVolumeByKey(MirrorVolumeAction action) = 0;
    // Hands one event to the current attempt; dropped between attempts.
    virtual void transmitInput(const MirrorInputEvent& event) = 0;
  };

  // `registrar` announces the observed fields below; `link` outlives the path.
  MirrorDisplayKeyboard(const ObservationRegistrar& registrar, Link& link);
  MirrorDisplayKeyboard(const MirrorDisplayKeyboard&) = delete;
  MirrorDisplayKeyboard& operator=(const MirrorDisplayKeyboard&) = delete;

  const Observed<MirrorModifierLatch>& latch() const { return latch_; }
  const Observed<bool>& hasHardwareKeyboard() const { return hasHardwareKeyboard_; }

  // Key codes pressed on the host and not yet released; the input view
  // keeps them.
  MirrorHeldKeys& heldKeys() { return heldKeys_; }
  const MirrorHeldKeys& heldKeys() const { return heldKeys_; }
  // The caps-lock state last sent to the host; a new attempt starts with it
  // off.
  bool macCapsLock() const { return macCapsLock_; }
  void setMacCapsLock(bool value) { macCapsLock_ = value; }

  // One newly pressed or released key code.
  void sendKey(std::uint16_t code, bool down);
  // The shortcut a key press stands for under Control-Shift-Command, if any.
  std::optional<MirrorShortcut> substituteStrokes(std::uint16_t code) const;
  void send(const MirrorShortcut& shortcut);
  void toggleLatch(MirrorModifier modifier);
  void tapKey(std::uint16_t code);
  void releaseLatch();
  void releaseHeldKeys();
  // Lets go of every held key and latched modifier (sent while the role
  // still allows it) and forgets the substituted and swallowed strokes.
  void releaseAll();
  void keyboardAttached() { hasHardwareKeyboard_.set(true); }

 private:
  void sendEvent(const MirrorInputEvent& event);
  void sendUnlessHeld(const MirrorInputEvent& event);

  Link& link_;
  Observed<MirrorModifierLatch> latch_;
  Observed<bool> hasHardwareKeyboard_;
  MirrorHeldKeys heldKeys_;
  bool macCapsLock_ = false;
  // Presses that stood for a shortcut: their release is not sent.
  std::set<std::uint16_t> substituted_;
  // Volume keys whose press was swallowed: their release is swallowed too.
  std::set<std::uint16_t> swallowedVolumeKeys_;
};

}  // namespace velmoria
