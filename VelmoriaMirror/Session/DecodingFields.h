#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The fields of a JSON object as the stored and shared records read them.
// Every fault is a DecodingError whose coding path names the key, never the
// value, so the records that carry keys can report them safely.

// The value of a required key; null counts as a missing value.
const nlohmann::json& requiredField(const nlohmann::json& object, const char* key);

// The value of an optional key, or none when it is missing or null.
const nlohmann::json* optionalField(const nlohmann::json& object, const char* key);

// A string value, the fault reported at `path`.
std::string stringField(const nlohmann::json& value, std::vector<std::string> path);

// Bytes written as padded standard base64 in a string value.
Bytes base64Field(const nlohmann::json& value, const char* key);

}  // namespace velmoria
