/*
 * Looks up and type-checks JSON fields by hand, so that a fault surfaces as a DecodingError built
 * from the key. The two lookups return a reference or pointer into the caller's object, which must
 * outlive the result, while stringField and base64Field copy the value out.
 */
#include "VelmoriaMirror/Session/DecodingFields.h"

#include <optional>
#include <utility>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const Json& requiredField(const Json& object, const char* key) {
  // On a value that is not an object, find() returns end(), so it reads as a missing key. That
  // fault has an empty path and names the key in its text alone.
  const auto found = object.find(key);
  if (found == object.end()) {
    throw DecodingError(Kind::keyNotFound, {}, std::string("No value associated with key \"") + key + "\".");
  }
  if (found->is_null()) {
    throw DecodingError(Kind::valueNotFound, {key},
                        std::string("Expected a value for key \"") + key + "\" but found null instead.");
  }
  return *found;
}

const Json* optionalField(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string stringField(const Json& value, std::vector<std::string> path) {
  if (!value.is_string()) {
    throw DecodingError(Kind::typeMismatch, std::move(path),
                        "Expected to decode a string but found another type.");
  }
  return value.get<std::string>();
}

Bytes base64Field(const Json& value, const char* key) {
  std::optional<Bytes> decoded = platform::base64Decode(stringField(value, {key}));
  if (!decoded) throw DecodingError(Kind::dataCorrupted, {key}, "Encountered Data is not valid Base64.");
  return std::move(*decoded);
}

}  // namespace velmoria
