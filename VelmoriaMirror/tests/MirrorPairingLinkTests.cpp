/*
 * Checks the link that carries session values from one device to another: a scheme, the fixed host
 * "connect", and the values' JSON as unpadded base64url in the fragment. make writes such a link
 * and values reads it back. Reading has two kinds of failure, one for text that is no pairing link
 * at all and one for a pairing link whose contents cannot be used. The tests hold each kind apart
 * by keeping the rest of the link sound.
 */
#include "VelmoriaMirror/Session/MirrorPairingLink.h"

#include <gtest/gtest.h>

#include <functional>

#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/tests/support/SessionValuesFixtures.h"

namespace velmoria {
namespace {

using Failure = MirrorPairingLink::Failure;
using testsupport::sequence;

constexpr std::string_view kScheme = "com.velmoria.remote";

MirrorSessionValues fixtureValues() {
  return testsupport::sessionValuesNamed("Studio \?\?\?\?>");
}

// The fixture's link: its fragment uses both "-" and "_" and lost two "=".
constexpr std::string_view kFixtureFragment =
    "eyJhZGRyZXNzZXMiOlsiMTkyLjE2OC4xLjIwIiwiZmU4MDo6MSVlbjAiXSwia2V5IjoiQUFFQ0F3UUZCZ2NJQ1FvTERBME9EeEFSRWhN"
    "VUZS"
    "WVhHQmthR3h3ZEhoOD0iLCJtYWMiOiJBUUlEQkFVR0J3Z0pDZ3NNRFE0UEVBPT0iLCJuYW1lIjoiU3R1ZGlvID8_Pz8-"
    "IiwicG9ydCI6NTAx"
    "MjMsInNlc3Npb24iOiIrL3Y3Ky92NysvdjcrL3Y3Ky92Nyt3PT0iLCJ2ZXJzaW9uIjoxfQ";

std::string linkWith(std::string_view fragment) {
  return std::string(kScheme) + "://connect#" + std::string(fragment);
}

// Gives the failure as a value so that tests can compare its kind, or nullopt when the link was
// accepted. An exception of another type is not caught and fails the calling test.
std::optional<Failure> failureReading(const std::string& link, std::string_view scheme = kScheme) {
  try {
    MirrorPairingLink::values(link, scheme);
    return std::nullopt;
  } catch (const Failure& failure) {
    return failure;
  }
}

TEST(MirrorPairingLink, MakesSchemeConnectAndBase64UrlFragmentWithoutPadding) {
  EXPECT_EQ(MirrorPairingLink::make(kScheme, fixtureValues()), linkWith(kFixtureFragment));
  // The scheme is written as given.
  EXPECT_TRUE(
      MirrorPairingLink::make("Com.Velmoria.Remote", fixtureValues()).starts_with("Com.Velmoria.Remote://"));
}

TEST(MirrorPairingLink, MadeLinksReadBackToEqualValues) {
  MirrorSessionValues withoutOptionals = fixtureValues();
  withoutOptionals.name.reset();
  withoutOptionals.mac.reset();
  MirrorSessionValues fresh = MirrorSessionValues::make(7000, {"10.0.0.5"}, "Desk \xF0\x9F\x96\xA5");
  // make leaves mac empty, so it is set here to have one set of fresh values with all optional
  // parts filled.
  fresh.mac = sequence(0xF0, 16);
  for (const MirrorSessionValues& values : {fixtureValues(), withoutOptionals, fresh}) {
    const std::string link = MirrorPairingLink::make(kScheme, values);
    ASSERT_TRUE(link.starts_with("com.velmoria.remote://connect#"));
    // The search starts at "#", since the slashes of "://" would otherwise be found. "+", "/" and
    // "=" are the characters of padded standard base64 that the fragment must not hold.
    EXPECT_EQ(link.find_first_of("+/=", link.find('#')), std::string::npos);
    EXPECT_EQ(MirrorPairingLink::values(link, kScheme), values);
  }
}

TEST(MirrorPairingLink, AcceptsSchemeInAnyCaseAndAPaddedFragment) {
  // The fragment lost two "=" when it was made, so adding them back gives correctly padded text.
  const std::string padded = std::string(kFixtureFragment) + "==";
  const std::pair<std::string, std::string_view> accepted[] = {
      {"COM.VELMORIA.REMOTE://connect#" + std::string(kFixtureFragment), kScheme},
      {linkWith(kFixtureFragment), "Com.Velmoria.REMOTE"},
      {linkWith(padded), kScheme},
  };
  for (const auto& [link, scheme] : accepted) {
    EXPECT_EQ(MirrorPairingLink::values(link, scheme), fixtureValues()) << link;
  }
}

TEST(MirrorPairingLink, RefusesLinksOfOtherKindsAsNotAPairingLink) {
  const std::string fragment(kFixtureFragment);
  // Most of these carry the sound fragment, so it is the part before "#" that gets them refused.
  // The host must be exactly "connect", although the scheme is compared without regard to case.
  const std::string refused[] = {
      "com.velmoria.other://connect#" + fragment,
      "https://connect#" + fragment,
      "connect#" + fragment,                        // no scheme
      "://connect#" + fragment,                     // empty scheme
      "com.velmoria.remote:connect#" + fragment,    // no host
      "com.velmoria.remote://Connect#" + fragment,  // host compared exactly
      "com.velmoria.remote://CONNECT#" + fragment,
      "com.velmoria.remote://connect.example#" + fragment,
      "com.velmoria.remote://%63onnect#" + fragment,  // escapes not decoded
      "com.velmoria.remote://#" + fragment,
      "com.velmoria.remote://pair/connect#" + fragment,
      "com.velmoria.remote://connect",   // no fragment
      "com.velmoria.remote://connect#",  // empty fragment
      "",
  };
  for (const std::string& link : refused) {
    EXPECT_EQ(failureReading(link), Failure::notAPairingLink()) << link;
  }
}

TEST(MirrorPairingLink, RefusesUnreadableFragmentsAsBadValues) {
  const std::string fragment(kFixtureFragment);
  // The sound fragment leaves a remainder of 2 when its length is divided by 4, so three more
  // characters make it 1, which no base64 text can have. Cutting 8 characters keeps the remainder
  // at 2 but loses the end of the JSON. The short readable ones decode well and fail later, as
  // JSON or as session values.
  const std::string refused[] = {
      linkWith("!!!!"),
      linkWith("A"),                         // remainder 1: never base64
      linkWith(fragment + "AAA"),            // remainder 1 after a sound fragment
      linkWith("%41" + fragment.substr(3)),  // escapes not decoded
      linkWith(fragment.substr(0, 8) + "=" + fragment.substr(8)),
      linkWith("bm90IGpzb24"),  // "not json"
      linkWith("WzEsMl0"),      // [1,2]
      linkWith("e30"),          // {}
      linkWith(fragment.substr(0, fragment.size() - 8)),
  };
  for (const std::string& link : refused) {
    EXPECT_EQ(failureReading(link), Failure::badValues()) << link;
  }
}

TEST(MirrorPairingLink, RefusesUnusableValuesAsBadValuesButAcceptsThemWithoutMac) {
  struct Case {
    const char* name;
    std::function<void(MirrorSessionValues&)> change;
    // Whether the changed values can be read once mac is removed, which is so only if mac was the
    // part at fault.
    bool usableWithoutMac;
  };
  const Case cases[] = {
      {"port 0", [](auto& v) { v.port = 0; }, false},
      {"no addresses", [](auto& v) { v.addresses.clear(); }, false},
      {"31-byte key", [](auto& v) { v.key = testsupport::secret(Bytes(31, 1)); }, false},
      {"15-byte session", [](auto& v) { v.session.pop_back(); }, false},
      {"version 2", [](auto& v) { v.version = 2; }, false},
      {"15-byte mac", [](auto& v) { v.mac->pop_back(); }, true},
  };
  for (const Case& c : cases) {
    MirrorSessionValues values = fixtureValues();
    c.change(values);
    // make writes unusable values without complaint; it is reading that refuses them. Code that
    // makes a link therefore cannot take a returned link as a sign that the values are usable.
    EXPECT_EQ(failureReading(MirrorPairingLink::make(kScheme, values)), Failure::badValues()) << c.name;

    values.mac.reset();
    const std::string link = MirrorPairingLink::make(kScheme, values);
    if (c.usableWithoutMac) {
      EXPECT_EQ(MirrorPairingLink::values(link, kScheme), values) << c.name;
    } else {
      EXPECT_EQ(failureReading(link), Failure::badValues()) << c.name << " without mac";
    }
  }
}

TEST(MirrorPairingLink, MakeRefusesSchemesNoUrlCanCarry) {
  // A URL scheme starts with a letter and goes on with letters, digits, "+", "-" or ".". The
  // accepted "a+b-c.d9" below uses each of these.
  for (const std::string_view scheme : {"", "1velmoria", "com velmoria", "com/velmoria", "com:velmoria",
                                        "r\xC3\xA9mote", "com.velmoria.remote#"}) {
    // EXPECT_THROW would check the type alone, and the kind of failure matters here too.
    try {
      MirrorPairingLink::make(scheme, fixtureValues());
      ADD_FAILURE() << "scheme " << scheme << " accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, Failure::badValues()) << scheme;
    }
  }
  EXPECT_NO_THROW(MirrorPairingLink::make("a+b-c.d9", fixtureValues()));

  MirrorSessionValues notUtf8 = fixtureValues();
  // A lead byte with nothing after it is not UTF-8. The fault lies in the values and not in the
  // scheme, so it comes out as EncodingError and not as a Failure.
  notUtf8.name = "\xC3";
  EXPECT_THROW(MirrorPairingLink::make(kScheme, notUtf8), EncodingError);
}

}  // namespace
}  // namespace velmoria
