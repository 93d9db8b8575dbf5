#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "VelmoriaMirror/Keys/MirrorEventFlags.h"

namespace velmoria {

// One of the four modifier keys a viewer can hold or latch on the host.
enum class MirrorModifier : std::uint8_t { control, option, shift, command };

inline constexpr std::array<MirrorModifier, 4> allModifiers{MirrorModifier::control, MirrorModifier::option,
                                                            MirrorModifier::shift, MirrorModifier::command};

// The key pressed on the host for the modifier: always the left-hand key.
constexpr std::uint16_t keyCode(MirrorModifier modifier) {
  switch (modifier) {
    case MirrorModifier::control:
      return 59;
    case MirrorModifier::option:
      return 58;
    case MirrorModifier::shift:
      return 56;
    case MirrorModifier::command:
      return 55;
  }
  return 0;
}

// The modifier's key as a Linux keyboard names it: the host posts command
// as Super and option as Alt.
constexpr std::string_view keyName(MirrorModifier modifier) {
  switch (modifier) {
    case MirrorModifier::control:
      return "Ctrl";
    case MirrorModifier::option:
      return "Alt";
    case MirrorModifier::shift:
      return "Shift";
    case MirrorModifier::command:
      return "Super";
  }
  return {};
}

// The device-independent event flag bit of the modifier's group.
constexpr std::uint64_t eventFlag(MirrorModifier modifier) {
  switch (modifier) {
    case MirrorModifier::control:
      return MirrorEventFlags::control;
    case MirrorModifier::option:
      return MirrorEventFlags::option;
    case MirrorModifier::shift:
      return MirrorEventFlags::shift;
    case MirrorModifier::command:
      return MirrorEventFlags::command;
  }
  return 0;
}

// The modifier a key code belongs to, left or right key alike. Caps Lock (57)
// and Function (63) are not modifiers here.
constexpr std::optional<MirrorModifier> modifierForKeyCode(std::uint16_t code) {
  switch (code) {
    case 59:
    case 62:
      return MirrorModifier::control;
    case 58:
    case 61:
      return MirrorModifier::option;
    case 56:
    case 60:
      return MirrorModifier::shift;
    case 55:
    case 54:
      return MirrorModifier::command;
    default:
      return std::nullopt;
  }
}

}  // namespace velmoria
