#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The kind of device that asks to pair. This program always pairs as `mac`.
enum class MirrorDeviceKind : std::uint8_t { iPhone = 1, iPad = 2, mac = 3 };

template <>
struct RawValueTraits<MirrorDeviceKind> {
  static constexpr std::array allCases{MirrorDeviceKind::iPhone, MirrorDeviceKind::iPad,
                                       MirrorDeviceKind::mac};
};

// JSON form: the raw value as a number. Reading refuses anything else (a raw
// value no case has included) with DecodingError; nlohmann's own enumeration
// conversion, which would take any number, is never used.
void to_json(nlohmann::json& json, MirrorDeviceKind kind);
void from_json(const nlohmann::json& json, MirrorDeviceKind& kind);

}  // namespace velmoria
