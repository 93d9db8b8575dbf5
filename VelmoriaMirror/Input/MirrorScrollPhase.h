#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// Where a scroll step stands within a gesture or its inertial tail.
enum class MirrorScrollPhase : std::uint8_t {
  began = 0,
  changed = 1,
  ended = 2,
  momentumBegan = 3,
  momentum = 4,
  momentumEnded = 5,
};

template <>
struct RawValueTraits<MirrorScrollPhase> {
  static constexpr std::array allCases{MirrorScrollPhase::began,    MirrorScrollPhase::changed,
                                       MirrorScrollPhase::ended,    MirrorScrollPhase::momentumBegan,
                                       MirrorScrollPhase::momentum, MirrorScrollPhase::momentumEnded};
};

}  // namespace velmoria
