#pragma once

#include <cstdint>
#include <string_view>

#include "VelmoriaPlatform/Input/InputButton.h"

namespace velmoria::platform {

// Where posted input goes: the X display through XTest (InputPoster), or
// the desktop portal's remote desktop session in a Wayland session
// (PortalInputPoster). Positions are in the desktop's coordinates (X: the
// root window's pixels; portal: the shared monitors' layout). Keys come as
// macOS virtual key codes, which name positions: each is pressed on the key
// at that position, so the host's own layout decides the character.
class InputPosting {
 public:
  virtual ~InputPosting() = default;

  virtual void moveTo(double x, double y) = 0;
  virtual void button(InputButton button, bool down) = 0;
  // Scrolls by pixel distances (positive dy up, positive dx left) as wheel
  // steps; the part short of a whole step is carried to the next call unless
  // `newGesture` drops it first.
  virtual void scroll(double dx, double dy, bool newGesture) = 0;
  // Presses or releases the key of a macOS key code; a press of a key that
  // is down already is a repeat. False when the code has no key here or
  // (release) the key is not down.
  virtual bool key(std::uint16_t macKeyCode, bool down) = 0;
  // Types `utf8` character by character.
  virtual void text(std::string_view utf8) = 0;
};

}  // namespace velmoria::platform
