#pragma once

#include <array>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The picture quality a viewer asks for; absent means standard.
enum class MirrorQuality : std::uint8_t { standard = 0, sharp = 1, saver = 2 };

template <>
struct RawValueTraits<MirrorQuality> {
  static constexpr std::array allCases{MirrorQuality::standard, MirrorQuality::sharp, MirrorQuality::saver};
};

// JSON form: the raw value as a number. Reading refuses anything else (a raw
// value no case has included) with DecodingError; nlohmann's own enumeration
// conversion, which would take any number, is never used.
void to_json(nlohmann::json& json, MirrorQuality quality);
void from_json(const nlohmann::json& json, MirrorQuality& quality);

}  // namespace velmoria
