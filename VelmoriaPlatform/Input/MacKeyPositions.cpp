#include "VelmoriaPlatform/Input/MacKeyPositions.h"

#include <array>

namespace velmoria::platform {

namespace {

using PositionTable = std::array<std::string_view, 128>;

PositionTable buildPositionTable() {
  PositionTable table{};
  // The letter and digit block, by the ANSI position of each code.
  const std::string_view first[] = {
      "AC01", "AC02", "AC03", "AC04", "AC06", "AC05", "AB01", "AB02", "AB03", "AB04",  // 0...9
      "LSGT", "AB05", "AD01", "AD02", "AD03", "AD04", "AD06", "AD05", "AE01", "AE02",  // 10...19
      "AE03", "AE04", "AE06", "AE05", "AE12", "AE09", "AE07", "AE11", "AE08", "AE10",  // 20...29
      "AD12", "AD09", "AD07", "AD11", "AD08", "AD10", "RTRN", "AC09", "AC07", "AC11",  // 30...39
      "AC08", "AC10", "BKSL", "AB08", "AB10", "AB06", "AB07", "AB09", "TAB",  "SPCE",  // 40...49
      "TLDE", "BKSP", "",     "ESC",  "RWIN", "LWIN", "LFSH", "CAPS", "LALT", "LCTL",  // 50...59
      "RTSH", "RALT", "RCTL",                                                          // 60...62
  };
  for (std::size_t code = 0; code < std::size(first); ++code) table[code] = first[code];
  // Code 10 is the ISO key beside the left Shift and 50 the key left of 1,
  // as the viewer maps the keyboard's usages (non-US backslash and grave).
  // 42 takes the ISO key left of Return too ("AC12" is an alias of "BKSL").
  table[65] = "KPDL";
  table[67] = "KPMU";
  table[69] = "KPAD";
  table[71] = "NMLK";
  table[72] = "VOL+";
  table[73] = "VOL-";
  table[74] = "MUTE";
  table[75] = "KPDV";
  table[76] = "KPEN";
  table[78] = "KPSU";
  table[81] = "KPEQ";
  const std::string_view keypad[] = {"KP0", "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7"};
  for (std::size_t digit = 0; digit < std::size(keypad); ++digit) table[82 + digit] = keypad[digit];
  table[91] = "KP8";
  table[92] = "KP9";
  table[93] = "AE13";  // JIS yen
  table[94] = "AB11";  // JIS underscore
  table[95] = "KPPT";  // keypad comma
  table[96] = "FK05";
  table[97] = "FK06";
  table[98] = "FK07";
  table[99] = "FK03";
  table[100] = "FK08";
  table[101] = "FK09";
  table[102] = "HJCV";  // LANG2
  table[103] = "FK11";
  table[104] = "HNGL";  // LANG1
  table[109] = "FK10";
  table[110] = "COMP";
  table[111] = "FK12";
  table[114] = "INS";  // the wire's Help key is the PC keyboard's Insert
  table[115] = "HOME";
  table[116] = "PGUP";
  table[117] = "DELE";
  table[118] = "FK04";
  table[119] = "END";
  table[120] = "FK02";
  table[121] = "PGDN";
  table[122] = "FK01";
  table[123] = "LEFT";
  table[124] = "RGHT";
  table[125] = "DOWN";
  table[126] = "UP";
  return table;
}

}  // namespace

std::string_view xkbKeyNameForMacKeyCode(std::uint16_t macKeyCode) {
  static const PositionTable table = buildPositionTable();
  if (macKeyCode >= table.size()) return {};
  return table[macKeyCode];
}

}  // namespace velmoria::platform
