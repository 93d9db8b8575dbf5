#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"

namespace velmoria {

// The host's displays, the one it shows now, and whether it can and does
// show all of them composed into one picture.
struct MirrorDisplayList {
  static constexpr std::size_t maxDisplays = 8;
  static constexpr std::size_t maxNameBytes = 64;

  std::uint32_t current = 0;
  std::vector<MirrorRemoteDisplay> displays;
  bool canShowAll = false;
  bool isShowingAll = false;

  // 1 to 8 displays, none with id 0, no id twice, `current` one of them,
  // and none of zero width or height. Names, positions and flags are free.
  bool isWellFormed() const;

  bool operator==(const MirrorDisplayList&) const = default;
};

}  // namespace velmoria
