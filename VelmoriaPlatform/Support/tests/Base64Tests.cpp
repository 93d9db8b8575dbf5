#include "VelmoriaPlatform/Support/Base64.h"

#include <gtest/gtest.h>

namespace velmoria::platform {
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

TEST(Base64, UrlFormAndUnpaddedFormAreOptions) {
  const Base64Options url{Base64Options::Alphabet::url, true};
  const Base64Options unpadded{Base64Options::Alphabet::standard, false};
  const Base64Options urlUnpadded{Base64Options::Alphabet::url, false};
  const Bytes bytes{0xFB, 0xFF};  // "+/8=" in the standard form
  EXPECT_EQ(base64Encode(bytes, url), "-_8=");
  EXPECT_EQ(base64Encode(bytes, unpadded), "+/8");
  EXPECT_EQ(base64Encode(bytes, urlUnpadded), "-_8");
  EXPECT_EQ(base64Encode(bytesOf("foobar"), urlUnpadded), "Zm9vYmFy");

  struct Case {
    std::string_view text;
    Base64Options options;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"-_8=", url, bytes},
      {"+/8=", url, bytes},  // the url reader takes either alphabet
      {"-/8=", url, bytes},
      {"-_8", url, std::nullopt},  // padding still required
      {"-_8", urlUnpadded, bytes},
      {"-_8=", urlUnpadded, bytes},  // padding left in reads too
      {"Zg", unpadded, bytesOf("f")},
      {"Zg=", unpadded, bytesOf("f")},  // padding left out in part
      {"Zg==", unpadded, bytesOf("f")},
      {"", unpadded, Bytes{}},
      {"-_8", unpadded, std::nullopt},   // url characters need the url alphabet
      {"Z", urlUnpadded, std::nullopt},  // a remainder of one is never base64
      {"Zm9vY", urlUnpadded, std::nullopt},
      {"Zg==Zg", urlUnpadded, std::nullopt},  // padding before the end
      {"Zm9v====", urlUnpadded, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64Decode(c.text, c.options), c.bytes) << c.text;
}

}  // namespace
}  // namespace velmoria::platform
