/*
 * Checks the stored record of a pairing and what a connection derives from it. Several tests share
 * one sample, fullPair(), and its exact JSON text kPairJson; recordWith() changes a single field
 * of that text to make bad records. The writing tests fix the stored text, the reading tests say
 * which differences are tolerated and how others are reported, and the last tests turn a pair into
 * a service name, endpoints and session values.
 */
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

using ErrorKind = DecodingError::Kind;
using testsupport::sequence;

// The id, key and mac hold different bytes, so swapped fields show up. FB FB FB is +/v7 in base64,
// so the record contains both + and /, the two characters in which the URL-safe alphabet differs.
MirrorDevicePair fullPair() {
  return MirrorDevicePair{
      .id = sequence(1, 16),
      .key = testsupport::secret(sequence(0, 32)),
      .mac = Bytes(16, 0xFB),
      .addresses = {50000, {"192.168.1.20", "fe80::1%en0"}, "Studio"},
      .owner = "Ana",
      .form = MirrorMacForm::mini,
  };
}

// fullPair() as the store writes it.
constexpr std::string_view kPairJson =
    R"({"addresses":{"addresses":["192.168.1.20","fe80::1%en0"],"name":"Studio","port":50000},"form":3,)"
    R"("id":"AQIDBAUGBwgJCgsMDQ4PEA==","key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
    R"("mac":"+/v7+/v7+/v7+/v7+/v7+w==","owner":"Ana"})";
// Must stay the same text as the key in kPairJson, or the error test would search for something
// its records do not contain.
constexpr std::string_view kPairKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Stands for a key left out of the record.
constexpr nlohmann::json::value_t removed = nlohmann::json::value_t::discarded;

// A stored record with one field replaced, or left out.
std::string recordWith(const char* key, const nlohmann::json& value) {
  nlohmann::json json = nlohmann::json::parse(kPairJson);
  // Null cannot stand for a key that is left out, since the two are refused differently: a null
  // mac gives valueNotFound, a missing id keyNotFound.
  if (value.is_discarded()) {
    json.erase(key);
  } else {
    json[key] = value;
  }
  return json.dump();
}

TEST(MirrorDevicePair, WritesCompactJsonWithSortedKeysAndReadsItBack) {
  // Compares text, not parsed JSON, so a change of key order, spacing or base64 form fails here
  // even if it would still read back.
  EXPECT_EQ(fullPair().jsonText(), kPairJson);
  EXPECT_EQ(MirrorDevicePair::fromJson(kPairJson), fullPair());

  // Made from the handshake's four fields: owner and form are left out.
  const MirrorDevicePair plain =
      MirrorDevicePair::make(fullPair().id, fullPair().key, fullPair().mac, fullPair().addresses);
  EXPECT_FALSE(plain.owner.has_value());
  EXPECT_FALSE(plain.form.has_value());
  EXPECT_EQ(plain.jsonText().find("owner"), std::string::npos);
  EXPECT_EQ(plain.jsonText().find("form"), std::string::npos);
  EXPECT_EQ(MirrorDevicePair::fromJson(plain.jsonText()), plain);
}

TEST(MirrorDevicePair, ReadsRecordsInAnyOrderWithExtraKeysAndAbsentOptionals) {
  const MirrorDevicePair withoutOptionals = MirrorDevicePair::fromJson(
      R"({ "mac": "+/v7+/v7+/v7+/v7+/v7+w==", "extra": [1, 2],
           "addresses": {"name": "Studio", "port": 50000, "addresses": ["192.168.1.20", "fe80::1%en0"], "x": 1},
           "key": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "id": "AQIDBAUGBwgJCgsMDQ4PEA==" })");
  MirrorDevicePair expected = fullPair();
  expected.owner.reset();
  expected.form.reset();
  EXPECT_EQ(withoutOptionals, expected);

  // For the two optional fields null reads the same as absent, whereas a null mac is refused in
  // the next test.
  nlohmann::json withNulls = nlohmann::json::parse(kPairJson);
  withNulls["owner"] = nullptr;
  withNulls["form"] = nullptr;
  EXPECT_EQ(MirrorDevicePair::fromJson(withNulls.dump()), expected);
}

TEST(MirrorDevicePair, RefusesRecordsThatDoNotFit) {
  struct Case {
    const char* what;
    std::string json;
    ErrorKind kind;
    std::vector<std::string> codingPath;
  };
  // The path names the field at fault, but for a missing key it stops at the object that lacks it:
  // no id gives an empty path, and a missing name gives addresses. Wrong lengths, unknown forms
  // and a port above 65,535 count as corrupted data, while a value of the wrong JSON type is a
  // typeMismatch. Base64 without its closing padding is refused as well.
  const std::vector<Case> cases = {
      {"15-byte id", recordWith("id", "AQIDBAUGBwgJCgsMDQ4P"), ErrorKind::dataCorrupted, {"id"}},
      {"17-byte id", recordWith("id", "AQIDBAUGBwgJCgsMDQ4PEBE="), ErrorKind::dataCorrupted, {"id"}},
      {"empty id", recordWith("id", ""), ErrorKind::dataCorrupted, {"id"}},
      {"31-byte key",
       recordWith("key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="),
       ErrorKind::dataCorrupted,
       {"key"}},
      {"33-byte key",
       recordWith("key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"),
       ErrorKind::dataCorrupted,
       {"key"}},
      {"15-byte mac", recordWith("mac", "+/v7+/v7+/v7+/v7+/v7"), ErrorKind::dataCorrupted, {"mac"}},
      {"32-byte mac", recordWith("mac", std::string(kPairKeyBase64)), ErrorKind::dataCorrupted, {"mac"}},
      {"id not base64", recordWith("id", "AQIDBAUGBwgJCgsMDQ4PEA"), ErrorKind::dataCorrupted, {"id"}},
      {"key a number", recordWith("key", 7), ErrorKind::typeMismatch, {"key"}},
      {"form 9", recordWith("form", 9), ErrorKind::dataCorrupted, {"form"}},
      {"form 0", recordWith("form", 0), ErrorKind::dataCorrupted, {"form"}},
      {"form 2.5", recordWith("form", 2.5), ErrorKind::dataCorrupted, {"form"}},
      {"form as text", recordWith("form", "2"), ErrorKind::typeMismatch, {"form"}},
      {"owner a number", recordWith("owner", 1), ErrorKind::typeMismatch, {"owner"}},
      {"no id", recordWith("id", removed), ErrorKind::keyNotFound, {}},
      {"no key", recordWith("key", removed), ErrorKind::keyNotFound, {}},
      {"null mac", recordWith("mac", nullptr), ErrorKind::valueNotFound, {"mac"}},
      {"no addresses", recordWith("addresses", removed), ErrorKind::keyNotFound, {}},
      {"addresses a list",
       recordWith("addresses", nlohmann::json::array()),
       ErrorKind::typeMismatch,
       {"addresses"}},
      {"addresses without name",
       recordWith("addresses", {{"port", 1}, {"addresses", nlohmann::json::array()}}),
       ErrorKind::keyNotFound,
       {"addresses"}},
      {"port 70000",
       recordWith("addresses", {{"port", 70000}, {"addresses", {"a"}}, {"name", "n"}}),
       ErrorKind::dataCorrupted,
       {"addresses", "port"}},
      {"address a number",
       recordWith("addresses", {{"port", 1}, {"addresses", {5}}, {"name", "n"}}),
       ErrorKind::typeMismatch,
       {"addresses"}},
      {"a list", "[]", ErrorKind::typeMismatch, {}},
      {"not JSON", std::string(kPairJson.substr(0, 40)), ErrorKind::dataCorrupted, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Other exception types are not caught here and fail the test, so errors of the JSON library
    // must already have been converted.
    try {
      MirrorDevicePair::fromJson(test.json);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), test.kind);
      EXPECT_EQ(error.codingPath(), test.codingPath);
      // The key is secret: no error quotes it.
      EXPECT_EQ(error.description().find(kPairKeyBase64.substr(0, 12)), std::string::npos);
    }
  }
}

TEST(MirrorDevicePair, WritingTextThatIsNotUtf8Fails) {
  MirrorDevicePair pair = fullPair();
  // The byte FF cannot occur in UTF-8, and JSON text has to be UTF-8, so there is no valid record
  // to write.
  pair.owner = "\xFF";
  EXPECT_THROW(pair.jsonText(), EncodingError);
}

TEST(MirrorDevicePair, NamesTheServiceWithTwoLowercaseDigitsPerByte) {
  EXPECT_EQ(MirrorDevicePair::serviceName(Bytes{0x00, 0x0F, 0xA0}), "000fa0");
  EXPECT_EQ(MirrorDevicePair::serviceName(Bytes(16, 0xFB)), "fbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfb");
  EXPECT_EQ(MirrorDevicePair::serviceName(Bytes{}), "");
}

TEST(MirrorDevicePair, DialsTheServiceFirstThenTheStoredAddressesUnlessThePortIsZero) {
  MirrorDevicePair pair = fullPair();
  pair.addresses = {50000, {"10.0.0.1", "fe80::1%en0", "host.local"}, "Studio"};
  // The name is the pair's mac in hex, sixteen times FB, and not its id.
  const MirrorEndpoint service =
      MirrorEndpoint::service("fbfbfbfbfbfbfbfbfbfbfbfbfbfbfbfb", "_velmoria-remote._tcp", "local.");

  EXPECT_EQ(pair.endpoints(), (std::vector<MirrorEndpoint>{
                                  service,
                                  MirrorEndpoint::hostPort("10.0.0.1", 50000),
                                  MirrorEndpoint::hostPort("fe80::1%en0", 50000),
                                  MirrorEndpoint::hostPort("host.local", 50000),
                              }));

  // The address list is still filled, but hosts cannot be dialled at port 0, so the service alone
  // remains.
  pair.addresses.port = 0;
  EXPECT_EQ(pair.endpoints(), std::vector<MirrorEndpoint>{service});
}

TEST(MirrorDevicePair, SessionValuesKeyTheConnectionByThePair) {
  const MirrorDevicePair pair = fullPair();
  const MirrorSessionValues values = pair.sessionValues();
  // The key and the id come from the pair. Port 1 and the address "-" do not: the pair has port
  // 50000 and two addresses of its own. These fixed values must still pass isUsable() below.
  EXPECT_EQ(values, (MirrorSessionValues{.version = 1,
                                         .key = pair.key,
                                         .session = pair.id,
                                         .port = 1,
                                         .addresses = {"-"},
                                         .name = std::nullopt,
                                         .mac = std::nullopt}));
  EXPECT_TRUE(values.isUsable());
  // The pre-shared-key identity is the pair identifier.
  EXPECT_EQ(MirrorTransport::preSharedKey(values).identity, pair.id);
}

}  // namespace
}  // namespace velmoria
