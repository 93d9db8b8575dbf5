#include "VelmoriaMirror/Support/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria {
namespace {

// Family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy: 25 bytes, one character.
constexpr char family[] =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
// Thumbs up with a medium skin tone: 8 bytes, one character.
constexpr char thumbsUp[] = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
// e and a combining acute accent: 3 bytes, one character.
constexpr char eAcute[] = "e\xCC\x81";
// Two regional indicators (a flag): 8 bytes, one character.
constexpr char flag[] = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";

struct CutCase {
  const char* label;
  std::string text;
  std::size_t maxBytes;
  std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.label;
}

class CutToBytes : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToBytes, KeepsTheLongestPrefixOfWholeCharacters) {
  const CutCase& c = GetParam();
  const std::string cut = cutToBytes(c.text, c.maxBytes);
  EXPECT_EQ(cut, c.expected);
  EXPECT_LE(cut.size(), c.maxBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutToBytes,
    ::testing::Values(
        CutCase{"ShortTextUnchanged", "hello", 64, "hello"}, CutCase{"ExactFit", "hello", 5, "hello"},
        CutCase{"Ascii", std::string(70, 'a'), 64, std::string(64, 'a')}, CutCase{"Empty", "", 0, ""},
        CutCase{"ZeroBudget", "abc", 0, ""},
        // A 2-byte letter straddling the limit is left out whole.
        CutCase{"InsideTwoByteLetter", std::string(63, 'a') + "\xC3\xA9", 64, std::string(63, 'a')},
        CutCase{"FamilyStraddlingLimit", std::string(50, 'a') + family + "z", 64, std::string(50, 'a')},
        CutCase{"FamilyFitsExactly", std::string(39, 'a') + family + "z", 64, std::string(39, 'a') + family},
        // The skin-tone modifier alone would fit; it stays with its hand.
        CutCase{"SkinToneModifierNotSplit", std::string(58, 'a') + thumbsUp, 64, std::string(58, 'a')},
        CutCase{"CombiningAccentNotSplit", std::string(62, 'a') + eAcute, 64, std::string(62, 'a')},
        CutCase{"FlagNotSplit", std::string(60, 'a') + flag, 64, std::string(60, 'a')},
        CutCase{"CarriageReturnLineFeedIsOneCharacter", "ab\r\n", 3, "ab"},
        CutCase{"LongTextCutFarFromItsEnd", "ab" + std::string(200, 'x') + "\xCC\x81", 150,
                "ab" + std::string(148, 'x')},
        CutCase{"CharacterLongerThanTheLimit",
                std::string(10, 'a') + "e" +
                    [] {
                      std::string marks;
                      for (int i = 0; i < 100; ++i) marks += "\xCC\x81";
                      return marks;
                    }(),
                50, std::string(10, 'a')},
        CutCase{"InvalidBytesCountAsCharacters",
                "ab\xFF\xFE"
                "cd",
                3, "ab\xFF"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GraphemeClusters, SplitsIntoUserPerceivedCharacters) {
  const std::string text = std::string("a") + family + eAcute + thumbsUp + flag + "\r\n";
  const std::vector<std::string_view> expected{"a", family, eAcute, thumbsUp, flag, "\r\n"};
  EXPECT_EQ(graphemeClusters(text), expected);
  EXPECT_TRUE(graphemeClusters("").empty());
}

}  // namespace
}  // namespace velmoria
