#pragma once

#include <cstdint>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"

namespace velmoria {

// What the input view uses of its display controller: the role, read afresh
// before every event, the event hand-over and the keyboard path. Every call
// does nothing (or answers false) once the controller is gone. Main thread
// only.
class MirrorInputViewTarget {
 public:
  virtual ~MirrorInputViewTarget() = default;

  // The controller still exists.
  virtual bool exists() const = 0;
  // The controller exists and its current role is control.
  virtual bool inControl() const = 0;
  // Hands one event to the current session.
  virtual void transmit(const MirrorInputEvent& event) = 0;

  // The held keys (MirrorHeldKeys on the controller).
  virtual bool insertHeldKey(std::uint16_t code) = 0;
  virtual bool removeHeldKey(std::uint16_t code) = 0;
  virtual std::vector<std::uint16_t> heldModifierCodes() const = 0;
  // The Caps Lock state last sent to the host.
  virtual bool macCapsLock() const = 0;
  virtual void setMacCapsLock(bool value) = 0;

  virtual void sendKey(std::uint16_t code, bool down) = 0;
  virtual void releaseHeldKeys() = 0;
  virtual void releaseLatch() = 0;
};

}  // namespace velmoria
