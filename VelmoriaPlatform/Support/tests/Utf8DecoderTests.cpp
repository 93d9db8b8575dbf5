#include "VelmoriaPlatform/Support/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmoria::platform {
namespace {

std::string hex(const std::string& text) {
  std::string out;
  for (const unsigned char byte : text) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    out += digits;
  }
  return out;
}

// Man, ZWJ, woman: three scalars of 4, 3 and 4 bytes.
constexpr char manWoman[] = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";

TEST(Utf8Decoder, AcceptsWellFormedAndRejectsEveryIllFormedSequence) {
  for (const std::string& good :
       {std::string(""), std::string("plain"), std::string(manWoman), std::string("\xC2\x80"),
        std::string("\xED\x9F\xBF"), std::string("\xEE\x80\x80"), std::string("\xF4\x8F\xBF\xBF"),
        std::string("a\0b", 3)}) {
    EXPECT_TRUE(isValidUtf8(good)) << hex(good);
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
    EXPECT_FALSE(isValidUtf8(bad)) << hex(bad);
  }
}

// Lossy reading replaces each maximal ill-formed subpart with one U+FFFD;
// scalar iteration skips the same stretches. Both readings must agree.
TEST(Utf8Decoder, LossyReadingAndScalarsAgreeOnEveryStretch) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string lossy;
    std::vector<char32_t> scalars;
  };
  const std::vector<Case> cases{
      {std::string("a") + manWoman, std::string("a") + manWoman, {U'a', 0x1F468, 0x200D, 0x1F469}},
      {"a\xFF"
       "b",
       "a" + fffd + "b",
       {U'a', U'b'}},
      {"\xC0\x80", fffd + fffd, {}},
      // Stray continuation bytes: one stretch each.
      {"\x80\xBF"
       "f",
       fffd + fffd + "f",
       {U'f'}},
      {"\xED\xA0\x80", fffd + fffd + fffd, {}},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, {}},
      // One replacement for a truncated sequence, which the next scalar ends.
      {"\xE2\x82"
       "A",
       fffd + "A",
       {U'A'}},
      {"\xF0\x9F\x98"
       "A",
       fffd + "A",
       {U'A'}},
      {"\xF0\x9F\x98", fffd, {}},
      {"\xE2\x82\xAC", "\xE2\x82\xAC", {0x20AC}},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.input));
    const std::string decoded = decodeLossy(c.input);
    EXPECT_EQ(decoded, c.lossy);
    EXPECT_TRUE(isValidUtf8(decoded));
    std::vector<char32_t> scalars;
    forEachScalar(c.input, [&](char32_t scalar) { scalars.push_back(scalar); });
    EXPECT_EQ(scalars, c.scalars);
  }
}

}  // namespace
}  // namespace velmoria::platform
