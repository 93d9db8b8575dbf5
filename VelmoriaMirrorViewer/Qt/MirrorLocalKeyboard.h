#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "VelmoriaMirror/Keys/MirrorMacKeyInput.h"

namespace velmoria {

// The local keyboard as the host's key input needs to see it: which
// modifier keys (left or right) are down here and whether Caps Lock is on,
// as one flags word. The X server reports its modifiers without telling the
// sides apart, so the keys' own presses and releases are followed instead.
class MirrorLocalKeyboard {
 public:
  // One local key event, ready for MirrorMacKeyInput::strokes.
  struct Event {
    MirrorMacKeyInput::Kind kind = MirrorMacKeyInput::Kind::down;
    std::uint16_t code = 0;
    std::uint64_t flags = 0;
  };

  // X's Lock modifier bit in an event's state.
  static constexpr std::uint32_t x11LockMask = 0x2;

  // Takes a press or release of the key with wire code `code`. `x11State`
  // is the X modifier state the event carries (the state just before it).
  // Modifier keys and Caps Lock become flag changes.
  Event take(std::uint16_t code, bool down, std::uint32_t x11State);

  // Forgets the modifiers held here: their releases go to another window
  // once this one has lost the keyboard.
  void forgetHeld() { held_.clear(); }

  std::uint64_t flags() const;
  bool capsLock() const { return capsLock_; }

 private:
  std::set<std::uint16_t> held_;
  bool capsLock_ = false;
};

}  // namespace velmoria
