// X key codes to the host's key codes, checked against the keymap of a
// running X server (xmodmap names each key code's symbols): every key a
// person types lands on the host key of the same name.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <map>
#include <string>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirrorViewer/Qt/MirrorX11KeyCode.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

// The first symbol of every key code in the server's keymap.
std::map<std::string, quint32> serverKeyCodes() {
  QProcess xmodmap;
  xmodmap.start(QStringLiteral("xmodmap"), {QStringLiteral("-pke")});
  EXPECT_TRUE(xmodmap.waitForFinished(10000));
  std::map<std::string, quint32> codes;
  const QRegularExpression line(QStringLiteral("^keycode\\s+(\\d+) = (\\S+)"));
  for (const QString& text : QString::fromUtf8(xmodmap.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    const auto match = line.match(text);
    if (match.hasMatch()) codes.emplace(match.captured(2).toStdString(), match.captured(1).toUInt());
  }
  return codes;
}

TEST(MirrorX11KeyCode, TheServersKeysLandOnTheHostKeysOfTheSameName) {
  VELMORIA_REQUIRE_X();
  const auto codes = serverKeyCodes();
  ASSERT_FALSE(codes.empty());
  std::map<std::string, std::uint16_t> expected = {
      {"1", 18},           {"0", 29},           {"minus", 27},     {"equal", 24},      {"Return", 36},
      {"Tab", 48},         {"space", 49},       {"BackSpace", 51}, {"Escape", 53},     {"grave", 50},
      {"bracketleft", 33}, {"backslash", 42},   {"semicolon", 41}, {"apostrophe", 39}, {"comma", 43},
      {"period", 47},      {"slash", 44},       {"Caps_Lock", 57}, {"Shift_L", 56},    {"Shift_R", 60},
      {"Control_L", 59},   {"Control_R", 62},   {"Alt_L", 58},     {"Super_L", 55},    {"Super_R", 54},
      {"F1", 122},         {"F5", 96},          {"F12", 111},      {"Home", 115},      {"End", 119},
      {"Prior", 116},      {"Next", 121},       {"Delete", 117},   {"Insert", 114},    {"Left", 123},
      {"Right", 124},      {"Down", 125},       {"Up", 126},       {"KP_Enter", 76},   {"KP_Divide", 75},
      {"KP_Multiply", 67}, {"KP_Subtract", 78}, {"KP_Add", 69},    {"KP_Home", 89},    {"KP_Insert", 82},
  };
  for (std::size_t i = 0; i < MirrorKeyMap::letters.size(); ++i)
    expected.emplace(std::string(1, MirrorKeyMap::letters[i]), MirrorKeyMap::letterCodes[i]);
  for (const auto& [symbol, code] : expected) {
    const auto found = codes.find(symbol);
    if (found == codes.end()) {
      ADD_FAILURE() << symbol << " is not in the server's keymap";
      continue;
    }
    EXPECT_EQ(MirrorX11KeyCode::macKeyCode(found->second), std::optional<std::uint16_t>(code)) << symbol;
  }
  // Key codes below the kernel's offset and unknown keys have no code.
  EXPECT_EQ(MirrorX11KeyCode::macKeyCode(0), std::nullopt);
  EXPECT_EQ(MirrorX11KeyCode::macKeyCode(7), std::nullopt);
  EXPECT_EQ(MirrorX11KeyCode::macKeyCode(8 + 0x2ff), std::nullopt);
}

}  // namespace
}  // namespace velmoria
