#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// A change of the host's output volume that a viewer can ask for.
enum class MirrorVolumeAction : std::uint8_t { mute = 0, decrease = 1, increase = 2 };

template <>
struct RawValueTraits<MirrorVolumeAction> {
  static constexpr std::array allCases{MirrorVolumeAction::mute, MirrorVolumeAction::decrease,
                                       MirrorVolumeAction::increase};
};

// The media key code of each action on the host keyboard: 74 mute,
// 73 decrease, 72 increase.
constexpr std::uint16_t mediaKeyCode(MirrorVolumeAction action) {
  switch (action) {
    case MirrorVolumeAction::mute:
      return 74;
    case MirrorVolumeAction::decrease:
      return 73;
    case MirrorVolumeAction::increase:
      return 72;
  }
  return 0;
}

// The action a media key stands for, or none for any other key code.
constexpr std::optional<MirrorVolumeAction> volumeActionForKeyCode(std::uint16_t keyCode) {
  for (const MirrorVolumeAction action : allCases<MirrorVolumeAction>()) {
    if (mediaKeyCode(action) == keyCode) return action;
  }
  return std::nullopt;
}

}  // namespace velmoria
