/*
 * Converts a picture quality to and from JSON by its raw value, so sharp is written as 1.
 */
#include "VelmoriaMirror/Device/MirrorQuality.h"

#include "VelmoriaMirror/Support/RawValueJson.h"

namespace velmoria {

void to_json(nlohmann::json& json, MirrorQuality quality) {
  rawValueToJson(json, quality);
}

void from_json(const nlohmann::json& json, MirrorQuality& quality) {
  quality = rawValueFromJson<MirrorQuality>(json, "MirrorQuality");
}

}  // namespace velmoria
