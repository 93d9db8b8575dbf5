#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The kind of device that asks to pair. This program always pairs as `mac`.
enum class MirrorDeviceKind : std::uint8_t { iPhone = 1, iPad = 2, mac = 3 };

template <>
struct RawValueTraits<MirrorDeviceKind> {
  static constexpr std::array allCases{MirrorDeviceKind::iPhone, MirrorDeviceKind::iPad, MirrorDeviceKind::mac};
};

}  // namespace velmoria
