/*
 * Converts a device kind to and from JSON; when reading throws, the caller's value stays as it
 * was.
 */
#include "VelmoriaMirror/Device/MirrorDeviceKind.h"

#include "VelmoriaMirror/Support/RawValueJson.h"

namespace velmoria {

void to_json(nlohmann::json& json, MirrorDeviceKind kind) {
  rawValueToJson(json, kind);
}

void from_json(const nlohmann::json& json, MirrorDeviceKind& kind) {
  kind = rawValueFromJson<MirrorDeviceKind>(json, "MirrorDeviceKind");
}

}  // namespace velmoria
