#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One value of the user defaults: a bool, an integer, a real, a string, a byte
// string, or an array or dictionary of values. Values compare by type and
// content: the bool true, the integer 1 and the real 1.0 are three different
// values.
class DefaultsValue {
 public:
  using Array = std::vector<DefaultsValue>;
  using Dictionary = std::map<std::string, DefaultsValue>;

  template <class T>
  requires std::same_as<T, bool> DefaultsValue(T value) : storage_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) DefaultsValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
  template <std::floating_point T>
  DefaultsValue(T value) : storage_(static_cast<double>(value)) {}
  // Moved into the storage: clang-tidy misses the move through the variant's
  // converting constructor in some translation units.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  DefaultsValue(std::string value) : storage_(std::move(value)) {}
  DefaultsValue(std::string_view value) : storage_(std::string(value)) {}
  DefaultsValue(const char* value) : storage_(std::string(value)) {}
  DefaultsValue(Bytes value) : storage_(std::move(value)) {}
  DefaultsValue(Array value) : storage_(std::move(value)) {}
  DefaultsValue(Dictionary value) : storage_(std::move(value)) {}

  bool isBool() const { return std::holds_alternative<bool>(storage_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(storage_); }
  bool isReal() const { return std::holds_alternative<double>(storage_); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isBytes() const { return std::holds_alternative<Bytes>(storage_); }
  bool isArray() const { return std::holds_alternative<Array>(storage_); }
  bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }

  // The content when the value has that type, else none. `real` also reads
  // an integer, as a number; no other accessor converts.
  std::optional<bool> boolValue() const;
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  const std::string* string() const;
  const Bytes* bytes() const;
  const Array* array() const;
  const Dictionary* dictionary() const;

  bool operator==(const DefaultsValue&) const = default;

 private:
  std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary> storage_;
};

}  // namespace velmoria::platform
