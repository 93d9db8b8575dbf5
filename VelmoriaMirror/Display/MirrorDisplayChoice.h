#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace velmoria {

// What a viewer asks the host to show: the host's pick, one display by its
// identifier, or all displays composed into one picture.
struct MirrorDisplayChoice {
  struct Automatic {
    bool operator==(const Automatic&) const = default;
  };
  struct Display {
    std::uint32_t id = 0;
    bool operator==(const Display&) const = default;
  };
  struct All {
    bool operator==(const All&) const = default;
  };

  using Case = std::variant<Automatic, Display, All>;
  Case value;

  static MirrorDisplayChoice automatic() { return {Automatic{}}; }
  static MirrorDisplayChoice display(std::uint32_t id) { return {Display{id}}; }
  static MirrorDisplayChoice all() { return {All{}}; }

  bool isAutomatic() const { return std::holds_alternative<Automatic>(value); }
  bool isAll() const { return std::holds_alternative<All>(value); }

  // The display identifier to ask for: the display's own, 0 (no particular
  // display) for automatic, none for all.
  std::optional<std::uint32_t> displayID() const {
    if (const auto* display = std::get_if<Display>(&value)) return display->id;
    if (isAutomatic()) return 0;
    return std::nullopt;
  }

  bool operator==(const MirrorDisplayChoice&) const = default;
};

}  // namespace velmoria

template <>
struct std::hash<velmoria::MirrorDisplayChoice> {
  std::size_t operator()(const velmoria::MirrorDisplayChoice& choice) const noexcept {
    const std::size_t caseHash = std::hash<std::size_t>{}(choice.value.index());
    const auto* display = std::get_if<velmoria::MirrorDisplayChoice::Display>(&choice.value);
    if (!display) return caseHash;
    return caseHash ^ (std::hash<std::uint32_t>{}(display->id) + 0x9e3779b97f4a7c15ULL + (caseHash << 6) +
                       (caseHash >> 2));
  }
};
