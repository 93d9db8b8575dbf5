#include "VelmoriaMirror/Session/Base64.h"

#include <gtest/gtest.h>

namespace velmoria {
namespace {

TEST(Base64, MatchesRfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
    EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
  }
}

TEST(Base64, UsesTheStandardAlphabetAndRoundTripsEveryByte) {
  EXPECT_EQ(base64Encode(Bytes{0xFB, 0xFF}), "+/8=");
  for (std::size_t length = 0; length < 70; ++length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + length);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << length;
  }
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64, RefusesAnythingButStrictPaddedBase64) {
  const std::string_view refused[] = {
      "Zg",        // missing padding
      "Zm8",       // missing padding
      "Zg=",       // short padding
      "Z===",      // three padding characters
      "====",      // padding only
      "Zg==Zm9v",  // padding before the end
      "Zm=v",      // padding inside a group
      "Zm9v=",     // length not a multiple of four
      "Zm9v\n",    // line break
      " Zm9v",     // white space
      "Zm-v",      // base64url characters
      "Zm_v",
      "Zm9\xC3\xA9",  // non-ASCII
      std::string_view("Zm\0v", 4),
  };
  for (const std::string_view text : refused) EXPECT_EQ(base64Decode(text), std::nullopt) << text;
}

TEST(Base64, IgnoresUnusedLowBitsOfTheLastCharacter) {
  // "Zh==" differs from "Zg==" only in bits that carry no data.
  EXPECT_EQ(base64Decode("Zh=="), bytesOf("f"));
}

}  // namespace
}  // namespace velmoria
