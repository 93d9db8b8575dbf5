/*
 * Reads the variant through std::get_if, so asking for the wrong type gives nullopt or a null
 * pointer and throws nothing; scalars are copied out, while the larger types are lent as pointers
 * into the value itself.
 */
#include "VelmoriaPlatform/Defaults/DefaultsValue.h"

namespace velmoria::platform {

std::optional<bool> DefaultsValue::boolValue() const {
  if (const bool* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> DefaultsValue::integer() const {
  if (const std::int64_t* value = std::get_if<std::int64_t>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<double> DefaultsValue::real() const {
  if (const double* value = std::get_if<double>(&storage_)) return *value;
  // The integer 7 reads as 7.0; beyond 2^53 in magnitude the conversion may round.
  if (const std::int64_t* value = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*value);
  return std::nullopt;
}

const std::string* DefaultsValue::string() const {
  return std::get_if<std::string>(&storage_);
}
const Bytes* DefaultsValue::bytes() const {
  return std::get_if<Bytes>(&storage_);
}
const DefaultsValue::Array* DefaultsValue::array() const {
  return std::get_if<Array>(&storage_);
}
const DefaultsValue::Dictionary* DefaultsValue::dictionary() const {
  return std::get_if<Dictionary>(&storage_);
}

}  // namespace velmoria::platform
