#include <initializer_list>
#include <unordered_map>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria::MirrorKeyMap {
namespace {

// Consecutive usages starting at `firstUsage`, mapped to `codes` in order.
struct UsageRun {
  std::uint16_t firstUsage;
  std::initializer_list<std::uint16_t> codes;
};

const std::unordered_map<std::uint16_t, std::uint16_t>& usageTable() {
  static const std::unordered_map<std::uint16_t, std::uint16_t> table = [] {
    const std::initializer_list<UsageRun> runs = {
        // Letters A to Z.
        {4, {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6}},
        // Digits 1 to 9, 0.
        {30, {18, 19, 20, 21, 23, 22, 26, 28, 25, 29}},
        // Return, Escape, Backspace, Tab, Space, - = [ ] \, non-US #, ; ' ` , . /,
        // Caps Lock. Backslash and non-US hash share one key.
        {40, {36, 53, 51, 48, 49, 27, 24, 33, 30, 42, 42, 41, 39, 50, 43, 47, 44, 57}},
        // F1 to F12.
        {58, {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111}},
        // Insert (the Help key), Home, Page Up, Delete Forward, End, Page Down,
        // Right, Left, Down, Up.
        {73, {114, 115, 116, 117, 119, 121, 124, 123, 125, 126}},
        // Keypad Num Lock/Clear, / * - +, Enter, 1 to 9, 0, period.
        {83, {71, 75, 67, 78, 69, 76, 83, 84, 85, 86, 87, 88, 89, 91, 92, 82, 65}},
        // Non-US backslash, Application.
        {100, {10, 110}},
        // Keypad equals.
        {103, {81}},
        // F13 to F20.
        {104, {105, 107, 113, 106, 64, 79, 80, 90}},
        // Mute, Volume Up, Volume Down.
        {127, {74, 72, 73}},
        // Keypad comma, International1, International3.
        {133, {95}},
        {135, {94}},
        {137, {93}},
        // LANG1, LANG2.
        {144, {104, 102}},
        // Left Control, Shift, Alt, GUI; right Control, Shift, Alt, GUI.
        {224, {59, 56, 58, 55, 62, 60, 61, 54}},
    };
    std::unordered_map<std::uint16_t, std::uint16_t> built;
    for (const UsageRun& run : runs) {
      std::uint16_t usage = run.firstUsage;
      for (const std::uint16_t code : run.codes) built.emplace(usage++, code);
    }
    return built;
  }();
  return table;
}

}  // namespace

const std::set<std::uint16_t>& modifierKeyCodes() {
  static const std::set<std::uint16_t> codes{54, 55, 56, 57, 58, 59, 60, 61, 62};
  return codes;
}

std::optional<std::uint16_t> keyCodeForUsage(std::uint16_t usage) {
  const auto& table = usageTable();
  const auto found = table.find(usage);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

}  // namespace velmoria::MirrorKeyMap
