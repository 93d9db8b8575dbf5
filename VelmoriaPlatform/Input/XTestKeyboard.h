#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velmoria::platform {

// The keyboard device XTest types with ("Virtual core XTEST keyboard", a
// slave of the core keyboard) and the server's key repeat on it. The server
// repeats keys held through XTest by itself; the host makes its own repeat,
// so the layer clears the per-key repeat bits of this one device while it
// posts, and puts them back when it stops. Per-key bits, not the global
// RepeatKeys control: "xset r on" and the desktop's
// keyboard settings rewrite that control on every keyboard, but leave the
// per-key bits of a slave device alone. Every function needs XKB to be
// initialised on the connection (useXkb).
namespace XTestKeyboard {

inline constexpr const char* deviceName = "Virtual core XTEST keyboard";

// Asks for XKB on the connection; false when the server lacks it.
bool useXkb(xcb_connection_t* connection);

// The XKB device id of the XTest keyboard, or of another keyboard by name.
std::optional<std::uint16_t> findDevice(xcb_connection_t* connection, const std::string& name = deviceName);

// True when a key held on `device` would repeat: RepeatKeys on and at least
// one key's repeat bit set.
bool repeats(xcb_connection_t* connection, std::uint16_t device);

// The per-key repeat bits of `device` (one bit per keycode), as the server
// holds them now; none when it does not answer.
using PerKeyRepeat = std::array<std::uint8_t, 32>;
std::optional<PerKeyRepeat> perKeyRepeat(xcb_connection_t* connection, std::uint16_t device);

// Sets the per-key repeat bits of `device`; true when the server took them.
bool setPerKeyRepeat(xcb_connection_t* connection, std::uint16_t device, const PerKeyRepeat& bits);

// Clears every per-key repeat bit of `device`; true when the server took it.
bool stopRepeat(xcb_connection_t* connection, std::uint16_t device);

}  // namespace XTestKeyboard

}  // namespace velmoria::platform
