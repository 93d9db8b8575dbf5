#pragma once

#include <optional>
#include <type_traits>

namespace velmoria {

// Enumerations that travel as raw bytes specialise RawValueTraits with their
// cases in declaration order:
//   template <> struct RawValueTraits<MirrorQuality> {
//     static constexpr std::array allCases{MirrorQuality::standard, ...};
//   };
template <class E>
struct RawValueTraits;

template <class E>
constexpr std::underlying_type_t<E> rawValue(E value) {
  return static_cast<std::underlying_type_t<E>>(value);
}

template <class E>
constexpr const auto& allCases() {
  return RawValueTraits<E>::allCases;
}

// The case whose raw value is `raw`, or none for a value no case has.
template <class E>
constexpr std::optional<E> fromRaw(std::underlying_type_t<E> raw) {
  for (const E value : RawValueTraits<E>::allCases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

}  // namespace velmoria
