/*
 * Translates between typed values and JSON elements, recursing through arrays and dictionaries in
 * both directions. Encoding picks the form by the value's type and adds a tag object where plain
 * JSON would be ambiguous; decoding looks for those tags before it treats an object as a
 * dictionary. Failure is all or nothing: one bad element makes encode() throw or decode() return
 * none for the whole value.
 */
#include "VelmoriaPlatform/Defaults/DefaultsJson.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria::platform::defaultsjson {
namespace {

using Json = nlohmann::json;

constexpr const char* kBytesTag = "$bytes";
constexpr const char* kDictionaryTag = "$dict";

// Only one-entry dictionaries can be mistaken for a tag, since decode() looks for tags only in
// objects of size 1. So {"$x": 1} is wrapped as {"$dict": {"$x": 1}}, while {"$x": 1, "y": 2} is
// written as it is.
bool needsDictionaryTag(const DefaultsValue::Dictionary& dictionary) {
  return dictionary.size() == 1 && dictionary.begin()->first.starts_with('$');
}

std::optional<DefaultsValue> decodeDictionary(const Json& object) {
  DefaultsValue::Dictionary dictionary;
  for (const auto& [key, element] : object.items()) {
    std::optional<DefaultsValue> value = decode(element);
    if (!value) return std::nullopt;
    dictionary.emplace(key, std::move(*value));
  }
  return DefaultsValue(std::move(dictionary));
}

}  // namespace

Json encode(const DefaultsValue& value) {
  if (const std::optional<bool> flag = value.boolValue()) return *flag;
  if (const std::optional<std::int64_t> integer = value.integer()) return *integer;
  // Asks for the type instead of testing real(), which also answers for integers.
  if (value.isReal()) {
    const double real = *value.real();
    if (!std::isfinite(real))
      throw std::invalid_argument("A defaults value cannot hold an infinite or NaN real");
    return real;
  }
  if (const std::string* text = value.string()) return *text;
  if (const Bytes* bytes = value.bytes()) return Json{{kBytesTag, base64Encode(*bytes)}};
  if (const DefaultsValue::Array* array = value.array()) {
    Json json = Json::array();
    for (const DefaultsValue& element : *array) json.push_back(encode(element));
    return json;
  }
  // Every other type has returned by now, so the pointer is taken to be set without a check.
  const DefaultsValue::Dictionary& dictionary = *value.dictionary();
  Json json = Json::object();
  for (const auto& [key, element] : dictionary) json[key] = encode(element);
  if (needsDictionaryTag(dictionary)) return Json{{kDictionaryTag, std::move(json)}};
  return json;
}

std::optional<DefaultsValue> decode(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return DefaultsValue(json.get<bool>());
    case Json::value_t::number_integer:
      return DefaultsValue(json.get<std::int64_t>());
    // The parser gives this type to integers without a minus sign, so a stored 5 comes back as
    // unsigned after a reload although encode() made it signed. Values up to 9223372036854775807
    // fit the signed result; the next one, 9223372036854775808, reads as none.
    case Json::value_t::number_unsigned: {
      const auto number = json.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return DefaultsValue(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float:
      return DefaultsValue(json.get<double>());
    case Json::value_t::string:
      return DefaultsValue(json.get<std::string>());
    case Json::value_t::array: {
      DefaultsValue::Array array;
      for (const Json& element : json) {
        std::optional<DefaultsValue> value = decode(element);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return DefaultsValue(std::move(array));
    }
    case Json::value_t::object: {
      // The size test keeps a larger dictionary that happens to contain "$bytes" an ordinary
      // dictionary.
      if (json.size() == 1 && json.begin().key() == kBytesTag) {
        if (!json.begin()->is_string()) return std::nullopt;
        std::optional<Bytes> bytes = base64Decode(json.begin()->get<std::string>());
        if (!bytes) return std::nullopt;
        return DefaultsValue(std::move(*bytes));
      }
      if (json.size() == 1 && json.begin().key() == kDictionaryTag) {
        if (!json.begin()->is_object()) return std::nullopt;
        // Goes straight to decodeDictionary() so that only one wrapper is removed; calling
        // decode() on the inner object would read a wrapped {"$bytes": "..."} as bytes.
        return decodeDictionary(*json.begin());
      }
      return decodeDictionary(json);
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velmoria::platform::defaultsjson
