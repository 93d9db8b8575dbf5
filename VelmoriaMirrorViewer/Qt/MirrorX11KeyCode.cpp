#include "VelmoriaMirrorViewer/Qt/MirrorX11KeyCode.h"

#include <initializer_list>
#include <unordered_map>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria::MirrorX11KeyCode {

namespace {

// X servers on Linux (evdev and libinput drivers, Xvfb's default keymap)
// number keys by their kernel code plus this.
constexpr std::uint32_t x11KeyCodeOffset = 8;

// Consecutive kernel codes starting at `firstCode`, mapped to `usages` in
// order; 0 marks a code without a usage.
struct CodeRun {
  std::uint16_t firstCode;
  std::initializer_list<std::uint16_t> usages;
};

const std::unordered_map<std::uint32_t, std::uint16_t>& evdevTable() {
  static const std::unordered_map<std::uint32_t, std::uint16_t> table = [] {
    const std::initializer_list<CodeRun> runs = {
        // Escape, 1 to 9, 0, minus, equal, backspace, tab.
        {1, {0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x2B}},
        // Q W E R T Y U I O P [ ] Return, left control.
        {16, {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x28, 0xE0}},
        // A S D F G H J K L ; ' `, left shift, backslash.
        {30, {0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34, 0x35, 0xE1, 0x31}},
        // Z X C V B N M , . /, right shift, keypad *, left alt, space, caps lock.
        {44, {0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38, 0xE5, 0x55, 0xE2, 0x2C, 0x39}},
        // F1 to F10, num lock, scroll lock.
        {59, {0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x53, 0x47}},
        // Keypad 7 8 9 - 4 5 6 + 1 2 3 0 period.
        {71, {0x5F, 0x60, 0x61, 0x56, 0x5C, 0x5D, 0x5E, 0x57, 0x59, 0x5A, 0x5B, 0x62, 0x63}},
        // Zenkaku/hankaku, the key left of Z, F11, F12, Ro, katakana,
        // hiragana, henkan, katakana/hiragana, muhenkan, keypad JP comma.
        {85, {0x94, 0x64, 0x44, 0x45, 0x87, 0x92, 0x93, 0x8A, 0x88, 0x8B, 0x8C}},
        // Keypad enter, right control, keypad /, print screen, right alt.
        {96, {0x58, 0xE4, 0x54, 0x46, 0xE6}},
        // Home, up, page up, left, right, end, down, page down, insert, delete.
        {102, {0x4A, 0x52, 0x4B, 0x50, 0x4F, 0x4D, 0x51, 0x4E, 0x49, 0x4C}},
        // Mute, volume down, volume up, power, keypad equal, (keypad
        // plus-minus), pause.
        {113, {0x7F, 0x81, 0x80, 0x66, 0x67, 0, 0x48}},
        // Keypad comma, hangeul, hanja, yen, left meta, right meta, compose.
        {121, {0x85, 0x90, 0x91, 0x89, 0xE3, 0xE7, 0x65}},
        // F13 to F24.
        {183, {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73}},
    };
    std::unordered_map<std::uint32_t, std::uint16_t> built;
    for (const CodeRun& run : runs) {
      std::uint32_t code = run.firstCode;
      for (const std::uint16_t usage : run.usages) {
        if (usage != 0) built.emplace(code, usage);
        ++code;
      }
    }
    return built;
  }();
  return table;
}

}  // namespace

std::optional<std::uint16_t> usageForEvdev(std::uint32_t evdevCode) {
  const auto& table = evdevTable();
  const auto found = table.find(evdevCode);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint16_t> macKeyCode(std::uint32_t x11KeyCode) {
  if (x11KeyCode < x11KeyCodeOffset) return std::nullopt;
  const auto usage = usageForEvdev(x11KeyCode - x11KeyCodeOffset);
  if (!usage) return std::nullopt;
  return MirrorKeyMap::keyCodeForUsage(*usage);
}

}  // namespace velmoria::MirrorX11KeyCode
