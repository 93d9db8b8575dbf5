/*
 * Turns key codes and Unicode characters into X keysyms. Key codes index a table of 128 candidate
 * lists that is built on first use and only read afterwards; characters are converted by rule,
 * with xkbcommon consulted above Latin-1. Neither path looks at the current keymap, so choosing a
 * candidate that the keymap holds is left to the caller.
 */
#include "VelmoriaPlatform/Input/MacKeySymbols.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <vector>

namespace velmoria::platform {

namespace {

// Keysym values (X11 keysymdef.h, XF86keysym.h).
enum : std::uint32_t {
  // The enumeration is unscoped with a fixed underlying type, so these names go into the
  // std::uint32_t lists below without casts.
  BackSpace = 0xff08,
  Tab = 0xff09,
  Return = 0xff0d,
  Escape = 0xff1b,
  Delete = 0xffff,
  Home = 0xff50,
  Left = 0xff51,
  Up = 0xff52,
  Right = 0xff53,
  Down = 0xff54,
  Prior = 0xff55,
  Next = 0xff56,
  End = 0xff57,
  Insert = 0xff63,
  Menu = 0xff67,
  Help = 0xff6a,
  Num_Lock = 0xff7f,
  KP_Enter = 0xff8d,
  KP_Multiply = 0xffaa,
  KP_Add = 0xffab,
  KP_Separator = 0xffac,
  KP_Subtract = 0xffad,
  KP_Decimal = 0xffae,
  KP_Divide = 0xffaf,
  KP_0 = 0xffb0,
  KP_Equal = 0xffbd,
  F1 = 0xffbe,
  Shift_L = 0xffe1,
  Shift_R = 0xffe2,
  Control_L = 0xffe3,
  Control_R = 0xffe4,
  Caps_Lock = 0xffe5,
  Alt_L = 0xffe9,
  Alt_R = 0xffea,
  Super_L = 0xffeb,
  Super_R = 0xffec,
  Eisu_toggle = 0xff30,
  Hangul = 0xff31,
  Hangul_Hanja = 0xff34,
  Kana_Lock = 0xff2d,
  AudioLowerVolume = 0x1008ff11,
  AudioMute = 0x1008ff12,
  AudioRaiseVolume = 0x1008ff13,
  yen = 0x00a5,
};

// Function keysyms are consecutive, so n counts from 1: f(13) is 0xffbe + 12 = 0xffca.
constexpr std::uint32_t f(int n) {
  return F1 + static_cast<std::uint32_t>(n - 1);
}

std::vector<std::vector<std::uint32_t>> buildSymbolTable() {
  // Every code starts with an empty list, and those not set below, such as 52 and 63, stay empty,
  // which means no key.
  std::vector<std::vector<std::uint32_t>> table(128);
  // Order within a list is preference order. The code is not range-checked, so it must stay below
  // 128.
  const auto set = [&](std::uint16_t code, std::initializer_list<std::uint32_t> syms) { table[code] = syms; };
  // Letters and digits of the ANSI block; their keysyms are their ASCII codes.
  const char* letters = "asdfhgzxcv";  // 0...9
  // The index in the string is the key code: letters[6] is 'z', so code 6 gives 'z'.
  for (int i = 0; i < 10; ++i) set(static_cast<std::uint16_t>(i), {static_cast<std::uint32_t>(letters[i])});
  set(10, {'<'});                                 // the ISO key beside the left Shift
  // The codes do not follow the order of the keys on the keyboard, so the characters must not be
  // sorted: row[11] is '6' for code 22 and row[12] is '5' for code 23.
  const char* row = "bqweryt123465=97-80]ou[ip";  // 11...35
  for (int i = 0; row[i] != 0; ++i)
    set(static_cast<std::uint16_t>(11 + i), {static_cast<std::uint32_t>(row[i])});
  set(36, {Return});
  set(37, {'l'});
  set(38, {'j'});
  set(39, {'\''});
  set(40, {'k'});
  set(41, {';'});
  set(42, {'\\'});
  set(43, {','});
  set(44, {'/'});
  set(45, {'n'});
  set(46, {'m'});
  set(47, {'.'});
  set(48, {Tab});
  set(49, {' '});
  set(50, {'`'});
  set(51, {BackSpace});
  set(53, {Escape});
  // Right-hand modifiers fall back to the left ones: a stand-in keycode
  // outside the modifier map would not act as a modifier.
  set(54, {Super_R, Super_L});
  set(55, {Super_L});
  set(56, {Shift_L});
  set(57, {Caps_Lock});
  set(58, {Alt_L});
  set(59, {Control_L});
  set(60, {Shift_R, Shift_L});
  set(61, {Alt_R, Alt_L});
  set(62, {Control_R, Control_L});
  set(64, {f(17)});
  set(65, {KP_Decimal});
  set(67, {KP_Multiply});
  set(69, {KP_Add});
  set(71, {Num_Lock});
  set(72, {AudioRaiseVolume});
  set(73, {AudioLowerVolume});
  set(74, {AudioMute});
  set(75, {KP_Divide});
  set(76, {KP_Enter});
  set(78, {KP_Subtract});
  set(79, {f(18)});
  set(80, {f(19)});
  set(81, {KP_Equal});
  // Codes 82 to 89 run in step with the digits, so 87 gives KP_0 + 5. Code 90 is F20, which is why
  // 8 and 9 are set separately at 91 and 92.
  for (std::uint16_t digit = 0; digit <= 7; ++digit)
    set(static_cast<std::uint16_t>(82 + digit), {KP_0 + digit});
  set(90, {f(20)});
  set(91, {KP_0 + 8});
  set(92, {KP_0 + 9});
  set(93, {yen});
  set(94, {'_'});
  set(95, {KP_Separator, KP_Decimal});
  set(96, {f(5)});
  set(97, {f(6)});
  set(98, {f(7)});
  set(99, {f(3)});
  set(100, {f(8)});
  set(101, {f(9)});
  set(102, {Hangul_Hanja, Eisu_toggle});
  set(103, {f(11)});
  set(104, {Hangul, Kana_Lock});
  set(105, {f(13)});
  set(106, {f(16)});
  set(107, {f(14)});
  set(109, {f(10)});
  set(110, {Menu});
  set(111, {f(12)});
  set(113, {f(15)});
  set(114, {Insert, Help});  // the wire's Help key is the PC keyboard's Insert
  set(115, {Home});
  set(116, {Prior});
  set(117, {Delete});
  set(118, {f(4)});
  set(119, {End});
  set(120, {f(2)});
  set(121, {Next});
  set(122, {f(1)});
  set(123, {Left});
  set(124, {Right});
  set(125, {Down});
  set(126, {Up});
  return table;
}

}  // namespace

// The span points into the static table, so it stays valid after the call. Codes of 128 and above
// give an empty span, just like unassigned ones.
std::span<const std::uint32_t> keysymsForMacKeyCode(std::uint16_t macKeyCode) {
  static const std::vector<std::vector<std::uint32_t>> table = buildSymbolTable();
  if (macKeyCode >= table.size()) return {};
  return table[macKeyCode];
}

std::optional<std::uint32_t> keysymForCharacter(char32_t scalar) {
  // These control characters have keys of their own and must be picked out before the range check
  // below, which rejects the rest.
  switch (scalar) {
    case U'\n':
    case U'\r':
      return Return;
    case U'\t':
      return Tab;
    case U'\b':
      return BackSpace;
    default:
      break;
  }
  if (scalar < 0x20 || (scalar >= 0x7f && scalar < 0xa0)) return std::nullopt;
  if (scalar >= 0xd800 && scalar <= 0xdfff) return std::nullopt;
  if (scalar > 0x10ffff) return std::nullopt;
  // Latin-1 keysyms equal their character codes, so U+00E9 gives 0xe9 with no lookup.
  if (scalar <= 0xff) return static_cast<std::uint32_t>(scalar);
  // Keymaps usually list the older named keysym where one exists: U+041F becomes Cyrillic_PE,
  // 0x6f0. Searching a keymap for 0x0100041f instead could miss a key that types the letter.
  const xkb_keysym_t named = xkb_utf32_to_keysym(static_cast<std::uint32_t>(scalar));
  if (named != XKB_KEY_NoSymbol) return named;
  // Direct Unicode keysyms are the scalar plus 0x01000000. The range check above keeps the scalar
  // within 21 bits, so it cannot disturb that marker bit.
  return 0x01000000u | static_cast<std::uint32_t>(scalar);
}

}  // namespace velmoria::platform
