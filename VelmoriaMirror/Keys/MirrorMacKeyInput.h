#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "VelmoriaMirror/Keys/MirrorEventFlags.h"

// Turns the viewer's local key events into the plain key strokes the host
// needs, so that the host ends up holding exactly the modifier keys (left or
// right) the local user holds and mirrors the local Caps Lock state.
namespace velmoria::MirrorMacKeyInput {

// The local key-down, key-up and flags-changed events.
enum class Kind : std::uint8_t { down, up, flagsChanged };

struct Stroke {
  std::uint16_t code = 0;
  bool down = false;
  bool operator==(const Stroke&) const = default;
};

inline constexpr std::uint16_t functionKey = 63;
inline constexpr std::uint64_t capsLockFlag = MirrorEventFlags::capsLock;

struct ModifierKey {
  std::uint16_t code;
  std::uint64_t deviceBit;
};

// One modifier group: its device-independent flag and its left and right keys.
struct ModifierGroup {
  std::uint64_t flag;
  ModifierKey first;
  ModifierKey second;
};

inline constexpr std::array<ModifierGroup, 4> modifierGroups{{
    {MirrorEventFlags::control, {59, MirrorEventFlags::leftControl}, {62, MirrorEventFlags::rightControl}},
    {MirrorEventFlags::option, {58, MirrorEventFlags::leftOption}, {61, MirrorEventFlags::rightOption}},
    {MirrorEventFlags::shift, {56, MirrorEventFlags::leftShift}, {60, MirrorEventFlags::rightShift}},
    {MirrorEventFlags::command, {55, MirrorEventFlags::leftCommand}, {54, MirrorEventFlags::rightCommand}},
}};

// The strokes for one local event. `held` lists the modifier key codes
// already sent as down (as MirrorHeldKeys::sortedCodes gives them);
// `capsLock` is the Caps Lock state last sent to the host. Modifier keys,
// Caps Lock and Function reach the host only as flag changes; automatic
// repeats produce no stroke (the host repeats by itself).
std::vector<Stroke> strokes(Kind kind, std::uint16_t code, bool isRepeat, std::uint64_t flags,
                            std::span<const std::uint16_t> held, bool capsLock);

// Releases of held modifier keys that `flags` no longer reports, then presses
// of those it reports that are not held yet.
std::vector<Stroke> modifierStrokes(std::uint64_t flags, std::span<const std::uint16_t> held);

}  // namespace velmoria::MirrorMacKeyInput
