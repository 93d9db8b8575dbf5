#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The JSON form of an enumeration that travels as its raw value: the number.
template <class E>
void rawValueToJson(nlohmann::json& json, E value) {
  json = rawValue(value);
}

// The case a JSON number names. Anything else is refused with a
// DecodingError at `path`: another JSON type, a fraction, a number outside
// the raw type, or a raw value no case has. A whole number written with a
// fraction or an exponent ("2.0", "2e0") is that number.
template <class E>
E rawValueFromJson(const nlohmann::json& json, std::string_view typeName,
                   std::vector<std::string> path = {}) {
  using Raw = std::underlying_type_t<E>;
  if (!json.is_number()) {
    throw DecodingError(DecodingError::Kind::typeMismatch, std::move(path),
                        "Expected to decode a number but found another type.");
  }
  const double number = json.get<double>();
  if (!(std::trunc(number) == number && number >= 0 && number <= std::numeric_limits<Raw>::max())) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(path),
                        "Parsed JSON number does not fit.");
  }
  if (const auto value = fromRaw<E>(static_cast<Raw>(number))) return *value;
  throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(path),
                      "Cannot initialize " + std::string(typeName) + " from invalid raw value " +
                          std::to_string(static_cast<unsigned>(number)) + ".");
}

}  // namespace velmoria
