/*
 * Verifies two lookups that lead to macOS virtual key codes: one from USB HID keyboard usages, the
 * other from typed characters, which also says whether Shift is needed. Both return an empty
 * optional for input they don't cover. Sampled rows pin individual entries, a full sweep fixes the
 * size of the usage table, and the last test ties the two lookups together through the letters.
 */
#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmoria {
namespace {

using MirrorKeyMap::KeyStroke;

TEST(MirrorKeyMap, NamedKeyCodes) {
  // This is the Backspace key, which usage 42 also maps to. Forward delete is a different key with
  // code 117.
  EXPECT_EQ(MirrorKeyMap::deleteKey, 51);
  EXPECT_EQ(MirrorKeyMap::returnKey, 36);
  EXPECT_EQ(MirrorKeyMap::escape, 53);
  EXPECT_EQ(MirrorKeyMap::tab, 48);
  EXPECT_EQ(MirrorKeyMap::space, 49);
  EXPECT_EQ(MirrorKeyMap::capsLock, 57);
  EXPECT_EQ(MirrorKeyMap::leftArrow, 123);
  EXPECT_EQ(MirrorKeyMap::rightArrow, 124);
  EXPECT_EQ(MirrorKeyMap::downArrow, 125);
  EXPECT_EQ(MirrorKeyMap::upArrow, 126);
  EXPECT_EQ(MirrorKeyMap::volumeUp, 72);
  EXPECT_EQ(MirrorKeyMap::volumeDown, 73);
  EXPECT_EQ(MirrorKeyMap::mute, 74);
}

TEST(MirrorKeyMap, ModifierKeyCodesAreBothSidesOfEachModifierAndCapsLock) {
  // The codes form one unbroken run from 54 to 62. The two checks below probe its neighbours, 63
  // just above and 53 just below.
  EXPECT_EQ(MirrorKeyMap::modifierKeyCodes(), (std::set<std::uint16_t>{54, 55, 56, 57, 58, 59, 60, 61, 62}));
  EXPECT_FALSE(MirrorKeyMap::modifierKeyCodes().contains(63));  // Function
  EXPECT_FALSE(MirrorKeyMap::modifierKeyCodes().contains(53));
}

TEST(MirrorKeyMap, KeyCodeForUsage) {
  struct Case {
    std::uint16_t usage;
    // Zero is a real key code, the one for A, so a missing mapping has to be an empty optional and
    // cannot be signalled by 0.
    std::optional<std::uint16_t> code;
    const char* what;
  };
  // Rows sit at the edges of the mapped ranges: 223 and 232 enclose the modifiers 224 to 231, and
  // 112 follows F20 at 111. Usages 49 and 50 both give 42, so a key code cannot be turned back
  // into a single usage.
  const Case cases[] = {
      {4, 0, "A"},
      {11, 4, "H"},
      {20, 12, "Q"},
      {29, 6, "Z"},
      {30, 18, "1"},
      {38, 25, "9"},
      {39, 29, "0"},
      {40, 36, "Return"},
      {41, 53, "Escape"},
      {42, 51, "Backspace"},
      {43, 48, "Tab"},
      {44, 49, "Space"},
      {49, 42, "backslash"},
      {50, 42, "non-US hash shares the backslash key"},
      {53, 50, "grave accent"},
      {56, 44, "slash"},
      {57, 57, "Caps Lock"},
      {58, 122, "F1"},
      {61, 118, "F4"},
      {69, 111, "F12"},
      {73, 114, "Insert is the Help key"},
      {76, 117, "Delete Forward"},
      {79, 124, "Right"},
      {80, 123, "Left"},
      {81, 125, "Down"},
      {82, 126, "Up"},
      {83, 71, "keypad Clear"},
      {88, 76, "keypad Enter"},
      {89, 83, "keypad 1"},
      {97, 92, "keypad 9"},
      {98, 82, "keypad 0"},
      {99, 65, "keypad period"},
      {100, 10, "non-US backslash"},
      {101, 110, "Application"},
      {103, 81, "keypad equals"},
      {104, 105, "F13"},
      {111, 90, "F20"},
      {127, 74, "Mute"},
      {128, 72, "Volume Up"},
      {129, 73, "Volume Down"},
      {133, 95, "keypad comma"},
      {135, 94, "International1"},
      {137, 93, "International3"},
      {144, 104, "LANG1"},
      {145, 102, "LANG2"},
      {224, 59, "left Control"},
      {225, 56, "left Shift"},
      {226, 58, "left Alt"},
      {227, 55, "left GUI"},
      {228, 62, "right Control"},
      {229, 60, "right Shift"},
      {230, 61, "right Alt"},
      {231, 54, "right GUI"},
      {0, std::nullopt, "no event"},
      {3, std::nullopt, "error undefined"},
      {70, std::nullopt, "Print Screen"},
      {71, std::nullopt, "Scroll Lock"},
      {72, std::nullopt, "Pause"},
      {102, std::nullopt, "Power"},
      {112, std::nullopt, "F21"},
      {126, std::nullopt, "Find"},
      {130, std::nullopt, "locking Caps Lock"},
      {134, std::nullopt, "keypad equals sign (AS/400)"},
      {136, std::nullopt, "International2"},
      {146, std::nullopt, "LANG3"},
      {223, std::nullopt, "below the modifiers"},
      {232, std::nullopt, "above the modifiers"},
      {0xFFFF, std::nullopt, "largest usage"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorKeyMap::keyCodeForUsage(c.usage), c.code) << "usage " << c.usage << " (" << c.what << ")";
  }
}

// The sampled rows above would miss an entry added or lost elsewhere, so this sweep counts the
// mappings over the whole 16-bit range.
TEST(MirrorKeyMap, UsageTableHoldsExactlyOneHundredTwentyUsages) {
  int entries = 0;
  // The counter is wider than a usage on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would never end.
  for (std::uint32_t usage = 0; usage <= 0xFFFF; ++usage) {
    // Tests whether a code is present, not its value, so usage 4 with its code 0 is counted.
    if (MirrorKeyMap::keyCodeForUsage(static_cast<std::uint16_t>(usage))) ++entries;
  }
  EXPECT_EQ(entries, 120);
}

TEST(MirrorKeyMap, KeyStrokeForCharacters) {
  struct Case {
    // A string and not a char, because one character may take several UTF-8 bytes or even several
    // code points.
    std::string character;
    std::optional<KeyStroke> stroke;
  };
  // Characters on the same key differ only in the Shift flag: "1" and "!" both use 18. The Korean
  // letters reuse the Latin keys, so ㅂ gets 12, the code that usage 20 gives for Q.
  const Case cases[] = {
      {"a", KeyStroke{0, false}},
      {"A", KeyStroke{0, true}},
      {"h", KeyStroke{4, false}},
      {"z", KeyStroke{6, false}},
      {"Z", KeyStroke{6, true}},
      {" ", KeyStroke{49, false}},
      {"1", KeyStroke{18, false}},
      {"0", KeyStroke{29, false}},
      {"\\", KeyStroke{42, false}},
      {"'", KeyStroke{39, false}},
      {"`", KeyStroke{50, false}},
      {"!", KeyStroke{18, true}},
      {"@", KeyStroke{19, true}},
      {"^", KeyStroke{22, true}},
      {"|", KeyStroke{42, true}},
      {"\"", KeyStroke{39, true}},
      {"?", KeyStroke{44, true}},
      {"~", KeyStroke{50, true}},
      // Korean two-set layout: plain jamo unshifted, doubled ones shifted.
      {"ㅂ", KeyStroke{12, false}},
      {"ㅁ", KeyStroke{0, false}},
      {"ㅡ", KeyStroke{46, false}},
      {"ㅃ", KeyStroke{12, true}},
      {"ㄲ", KeyStroke{15, true}},
      {"ㅖ", KeyStroke{35, true}},
      // A canonically equivalent spelling is the same character.
      {"\u037E", KeyStroke{41, false}},
      // Tab and Return are keys, not typed characters.
      {"\t", std::nullopt},
      {"\n", std::nullopt},
      {"\u00E9", std::nullopt},      // é, precomposed
      {"e\u0301", std::nullopt},     // é as e and a combining accent: one character, two code points
      {";\u0301", std::nullopt},     // a table character with a mark on it is another character
      {"\U0001F44D", std::nullopt},  // emoji
      {"바", std::nullopt},          // composed Hangul syllable
      {"\u1107", std::nullopt},      // conjoining jamo, not the two-set letter
      {"\uFF21", std::nullopt},      // fullwidth A: only compatibility-equivalent
      {"ab", std::nullopt},
      {"", std::nullopt},
      {"\xFF", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorKeyMap::keyStroke(c.character), c.stroke) << "character \"" << c.character << "\"";
  }
}

TEST(MirrorKeyMap, LettersTypeWithTheKeyOfTheirUsage) {
  // Usages 4 to 29 are the letters a to z; the character table must agree.
  for (int i = 0; i < 26; ++i) {
    const std::string lower(1, static_cast<char>('a' + i));
    const std::string upper(1, static_cast<char>('A' + i));
    // For i = 0 this looks up usage 4 and gets code 0; for i = 25 it looks up usage 29 and gets
    // code 6, matching the rows for "a" and "z".
    const std::optional<std::uint16_t> code =
        MirrorKeyMap::keyCodeForUsage(static_cast<std::uint16_t>(4 + i));
    // Has to be an ASSERT: it leaves the test on an empty result, whereas an EXPECT would carry on
    // and dereference it below.
    ASSERT_TRUE(code);
    EXPECT_EQ(MirrorKeyMap::keyStroke(lower), (KeyStroke{*code, false})) << lower;
    EXPECT_EQ(MirrorKeyMap::keyStroke(upper), (KeyStroke{*code, true})) << upper;
  }
}

}  // namespace
}  // namespace velmoria
