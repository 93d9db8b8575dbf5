#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

// Key codes are macOS virtual key codes: positions on an ANSI keyboard, not
// characters. The tables here are built once, on first use, from fixed data
// and are then read from any thread.
namespace velmoria::MirrorKeyMap {

// `delete` is a C++ keyword, hence the suffix (like `returnKey`).
inline constexpr std::uint16_t deleteKey = 51;
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
inline constexpr std::uint16_t volumeUp = 72;
inline constexpr std::uint16_t volumeDown = 73;
inline constexpr std::uint16_t mute = 74;

// The letters a to z and the key code of each, in the same order.
inline constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::array<std::uint16_t, 26> letterCodes{0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                           45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};

struct KeyStroke {
  std::uint16_t code = 0;
  bool shift = false;
  bool operator==(const KeyStroke&) const = default;
};

// Both Command, Shift, Option and Control keys, and Caps Lock:
// {54, 55, 56, 57, 58, 59, 60, 61, 62}.
const std::set<std::uint16_t>& modifierKeyCodes();

// The key code of a USB HID keyboard usage (page 7), or none for a usage
// without a key here.
std::optional<std::uint16_t> keyCodeForUsage(std::uint16_t usage);

// The key, and whether Shift is needed, that types `character` (one
// user-perceived character, UTF-8) on a US layout, Korean two-set jamo
// included. Characters compare canonically, as whole characters: an accented
// letter, an emoji or a composed Hangul syllable gives none.
std::optional<KeyStroke> keyStroke(std::string_view character);

}  // namespace velmoria::MirrorKeyMap
