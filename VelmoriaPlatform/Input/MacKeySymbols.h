#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velmoria::platform {

// What X posts for each key of the wire's key codes (macOS virtual key codes,
// which name positions on an ANSI keyboard). Command posts Super, Control
// posts Control, Option posts Alt.

// The X keysyms that stand for `macKeyCode`, best first: the first one the
// current keymap holds is typed. Empty for a code that has no key here (the
// Function key, unused codes).
std::span<const std::uint32_t> keysymsForMacKeyCode(std::uint16_t macKeyCode);

// The keysym that types the Unicode scalar `scalar` as text: the named keysym
// where X has one (Latin-1, "EuroSign", "Cyrillic_PE", ...), as keymaps list
// them, else a Unicode keysym; Return, Tab and BackSpace for line feed /
// carriage return, tab and backspace. None for other control characters,
// surrogates and values above U+10FFFF.
std::optional<std::uint32_t> keysymForCharacter(char32_t scalar);

}  // namespace velmoria::platform
