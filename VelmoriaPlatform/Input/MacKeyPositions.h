#pragma once

#include <cstdint>
#include <string_view>

namespace velmoria::platform {

// Where each key of the wire's key codes (macOS virtual key codes, which name
// positions on an ANSI keyboard) sits on the host's keyboard: its XKB key
// name ("AC01", "LSGT", "RALT", ...). Pressing the key that has this name
// lets the host's own layout decide the character, as a local keyboard does:
// code 6 types "z" under "us" and "y" under "de".
//
// Empty for codes without a position here (the Function key, unused codes)
// and for F13–F20: the common keymaps give those positions launcher keysyms,
// so they are typed by their keysym instead (MacKeySymbols).
std::string_view xkbKeyNameForMacKeyCode(std::uint16_t macKeyCode);

}  // namespace velmoria::platform
