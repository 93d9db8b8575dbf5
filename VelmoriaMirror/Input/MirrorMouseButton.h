#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// A pointer button the viewer can press on the host.
enum class MirrorMouseButton : std::uint8_t { left = 0, right = 1 };

template <>
struct RawValueTraits<MirrorMouseButton> {
  static constexpr std::array allCases{MirrorMouseButton::left, MirrorMouseButton::right};
};

}  // namespace velmoria
