#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velmoria {

// The host's output level in percent (none when it cannot be read) and mute.
struct MirrorVolumeState {
  std::optional<std::uint8_t> level;
  bool muted = false;

  MirrorVolumeState() = default;
  // Levels above 100 are cut to 100.
  MirrorVolumeState(std::optional<std::uint8_t> level, bool muted)
      : level(level ? std::optional<std::uint8_t>(std::min<std::uint8_t>(*level, 100)) : std::nullopt),
        muted(muted) {}

  bool operator==(const MirrorVolumeState&) const = default;
};

}  // namespace velmoria
