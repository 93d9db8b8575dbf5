#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmoria::platform {

// The Linux input (evdev) keycode of the key at the position of a macOS
// virtual key code (MacKeyPositions), as the evdev XKB keycodes name it:
// code 6 (the key right of Left Shift on an ANSI keyboard) is KEY_Z, 44,
// which types "z" under "us" and "y" under "de". None for a code without a
// position here, or when no XKB data is installed.
std::optional<std::uint32_t> evdevKeycodeForMacKeyCode(std::uint16_t macKeyCode);

// The same for an XKB key name ("AB01").
std::optional<std::uint32_t> evdevKeycodeForXkbKeyName(std::string_view name);

}  // namespace velmoria::platform
