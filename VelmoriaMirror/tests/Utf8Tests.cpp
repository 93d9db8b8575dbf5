#include "VelmoriaMirror/Support/Utf8.h"

#include <gtest/gtest.h>

#include "VelmoriaMirror/Support/HexString.h"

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

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsEveryIllFormedSequence) {
  for (const std::string& good :
       {std::string(""), std::string("plain"), std::string(family), std::string("\xC2\x80"),
        std::string("\xED\x9F\xBF"), std::string("\xEE\x80\x80"), std::string("\xF4\x8F\xBF\xBF"),
        std::string("a\0b", 3)}) {
    EXPECT_TRUE(isValidUtf8(good)) << hexString(bytesOf(good));
  }
  for (const std::string& bad : {
           std::string("\x80"),              // lone continuation
           std::string("\xC0\x80"),          // overlong NUL
           std::string("\xC1\xBF"),          // overlong
           std::string("\xE0\x9F\xBF"),      // overlong 3-byte
           std::string("\xF0\x8F\xBF\xBF"),  // overlong 4-byte
           std::string("\xED\xA0\x80"),      // surrogate
           std::string("\xF4\x90\x80\x80"),  // above U+10FFFF
           std::string("\xF5\x80\x80\x80"),  // never a lead byte
           std::string("\xE2\x82"),          // truncated
           std::string("ok\xC3"),            // truncated at the end
           std::string("\xFF"),
       }) {
    EXPECT_FALSE(isValidUtf8(bad)) << hexString(bytesOf(bad));
  }
}

TEST(DecodeLossy, ReplacesEachMaximalIllFormedSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases{
      {std::string("plain ") + family, std::string("plain ") + family},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC0\x80", fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xE2\x82"
       "A",
       fffd + "A"},  // one replacement for the truncated sequence
      {"\xF0\x9F\x98"
       "A",
       fffd + "A"},
      {"\xF0\x9F\x98", fffd},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // the euro sign is kept
  };
  for (const Case& c : cases) {
    const std::string decoded = decodeLossy(c.input);
    EXPECT_EQ(decoded, c.expected) << hexString(bytesOf(c.input));
    EXPECT_TRUE(isValidUtf8(decoded));
  }
}

}  // namespace
}  // namespace velmoria
