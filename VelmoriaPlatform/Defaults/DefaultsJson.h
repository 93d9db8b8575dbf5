#pragma once

// Internal to the Defaults layer: how values look in the defaults file.
//
// Booleans, numbers, strings, arrays and objects stand for themselves; an
// integer is written without a fraction and a real always with one (1 and
// 1.0), so each reads back as the type it was. Byte strings are tagged
// objects {"$bytes": "<padded standard base64>"}. A dictionary whose only key
// begins with "$" is wrapped as {"$dict": {...}} so that it is never read as
// a tag.

#include <optional>

#include <nlohmann/json.hpp>

#include "VelmoriaPlatform/Defaults/DefaultsValue.h"

namespace velmoria::platform::defaultsjson {

// Throws std::invalid_argument for a real that is not finite (JSON has no
// form for it), anywhere inside the value.
nlohmann::json encode(const DefaultsValue& value);

// The value a JSON element stands for, or none when it holds null, an
// integer beyond 64 bits, a malformed tag, or such an element inside it.
std::optional<DefaultsValue> decode(const nlohmann::json& json);

}  // namespace velmoria::platform::defaultsjson
