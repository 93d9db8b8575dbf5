#pragma once

#include <cstdint>
#include <optional>

// Key codes of the local X server as the host's key codes. An X server on
// Linux numbers its keys by the kernel's input event codes plus 8; those
// are turned into USB HID keyboard usages, which the protocol library maps
// to the key codes on the wire.
namespace velmoria::MirrorX11KeyCode {

// The USB HID keyboard usage (page 7) of a kernel input event key code, or
// none for a key without one.
std::optional<std::uint16_t> usageForEvdev(std::uint32_t evdevCode);

// The wire key code of an X key code (a key event's nativeScanCode), or
// none for a key the host has no code for.
std::optional<std::uint16_t> macKeyCode(std::uint32_t x11KeyCode);

}  // namespace velmoria::MirrorX11KeyCode
