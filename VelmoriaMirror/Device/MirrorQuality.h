#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The picture quality a viewer asks for; absent means standard.
enum class MirrorQuality : std::uint8_t { standard = 0, sharp = 1, saver = 2 };

template <>
struct RawValueTraits<MirrorQuality> {
  static constexpr std::array allCases{MirrorQuality::standard, MirrorQuality::sharp, MirrorQuality::saver};
};

}  // namespace velmoria
