#pragma once

#include <cstdint>
#include <initializer_list>

#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"

namespace velmoria {

// What the host can do with its output volume: a set of option bits.
struct MirrorVolumeSupport {
  static constexpr std::uint8_t level = 1;    // the host can set its output level
  static constexpr std::uint8_t mute = 2;     // the host can set its output mute
  static constexpr std::uint8_t allowed = 4;  // the host may act on input and volume at all

  std::uint8_t rawValue = 0;

  constexpr MirrorVolumeSupport() = default;
  constexpr explicit MirrorVolumeSupport(std::uint8_t raw) : rawValue(raw) {}
  constexpr MirrorVolumeSupport(std::initializer_list<std::uint8_t> options) {
    for (const std::uint8_t option : options) rawValue |= option;
  }

  constexpr bool contains(std::uint8_t option) const { return (rawValue & option) == option; }
  constexpr void insert(std::uint8_t option) { rawValue |= option; }
  constexpr void remove(std::uint8_t option) { rawValue &= static_cast<std::uint8_t>(~option); }
  constexpr bool isEmpty() const { return rawValue == 0; }

  // True only when the host may act at all and can do what the action needs.
  constexpr bool allows(MirrorVolumeAction action) const {
    if (!contains(allowed)) return false;
    return action == MirrorVolumeAction::mute ? contains(mute) : contains(level);
  }

  bool operator==(const MirrorVolumeSupport&) const = default;
};

}  // namespace velmoria
