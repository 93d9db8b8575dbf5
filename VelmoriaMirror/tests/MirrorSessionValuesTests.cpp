/*
 * Checks the values one device hands another so that it can connect, and their two text forms:
 * compact JSON, and base64 of that JSON. Reading goes through three stages: the text must parse,
 * each field must have the right type and range, and the whole must then pass isUsable. An error's
 * path tells these apart, naming the field for a fault in one value and staying empty for the
 * others. make creates fresh values and trims the name, but does not demand that the result be
 * usable.
 */
#include "VelmoriaMirror/Session/MirrorSessionValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/tests/support/SessionValuesFixtures.h"

namespace velmoria {
namespace {

MirrorSessionValues fullValues() {
  return testsupport::sessionValuesNamed("Studio");
}

constexpr std::string_view kFullJson =
    R"({"addresses":["192.168.1.20","fe80::1%en0"],"key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
    R"("mac":"AQIDBAUGBwgJCgsMDQ4PEA==","name":"Studio","port":50123,"session":"+/v7+/v7+/v7+/v7+/v7+w==",)"
    R"("version":1})";
// The key's text as it stands in kFullJson. The fault tests use it to cut the JSON inside the key
// and to look for the key in error messages.
constexpr std::string_view kKeyBase64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

TEST(MirrorSessionValues, WritesCompactJsonWithSortedKeysAndPaddedBase64) {
  EXPECT_EQ(fullValues().jsonText(), kFullJson);

  // Without name and mac their keys are left out of the JSON altogether; they are not written as
  // null.
  MirrorSessionValues plain = fullValues();
  plain.name.reset();
  plain.mac.reset();
  EXPECT_EQ(
      plain.jsonText(),
      R"({"addresses":["192.168.1.20","fe80::1%en0"],"key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
      R"("port":50123,"session":"+/v7+/v7+/v7+/v7+/v7+w==","version":1})");
}

TEST(MirrorSessionValues, TextsRoundTripThroughJsonAndBase64) {
  MirrorSessionValues values = fullValues();
  // Quotes, a backslash and a newline have to be escaped in JSON, and the two characters take 2
  // and 4 bytes in UTF-8, so a fault in either step would change the name on its way back.
  values.name = "Ana's \"Mac\" \\ caf\xC3\xA9 \xF0\x9F\x91\x8D\n";
  values.addresses = {"10.0.0.1", "host.local"};
  EXPECT_EQ(MirrorSessionValues::fromJson(values.jsonText()), values);
  EXPECT_EQ(MirrorSessionValues::fromBase64Text(values.base64Text()), values);
  EXPECT_EQ(values.base64Text().find('\n'), std::string::npos);
}

TEST(MirrorSessionValues, ReadsJsonInAnyKeyOrderWithExtraKeysAndWhiteSpace) {
  const std::string reordered =
      " {\n \"version\" : 1, \"session\": \"+/v7+/v7+/v7+/v7+/v7+w==\", \"extra\": {\"nested\": [1, 2]},\n"
      "  \"port\": 50123, \"name\": \"Studio\", \"mac\": \"AQIDBAUGBwgJCgsMDQ4PEA==\",\n"
      "  \"key\": \"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\", \"addresses\": [\"192.168.1.20\", "
      "\"fe80::1%en0\"] }\t";
  EXPECT_EQ(MirrorSessionValues::fromJson(reordered), fullValues());

  MirrorSessionValues withoutOptionals = fullValues();
  withoutOptionals.name.reset();
  withoutOptionals.mac.reset();
  nlohmann::json json = nlohmann::json::parse(kFullJson);
  json.erase("name");
  json.erase("mac");
  EXPECT_EQ(MirrorSessionValues::fromJson(json.dump()), withoutOptionals);
  // Reading is more lenient than writing: null counts as absent for the two optional fields. For a
  // required field null is an error, as the fault cases show for port.
  json["name"] = nullptr;
  json["mac"] = nullptr;
  EXPECT_EQ(MirrorSessionValues::fromJson(json.dump()), withoutOptionals);

  // A whole number written with a fraction part is the same number.
  json["port"] = 50123.0;
  EXPECT_EQ(MirrorSessionValues::fromJson(json.dump()).port, 50123);
}

// Each case changes one field of values that pass, so a false result can be put down to that
// field. The byte lengths are tried one below and one above the rule, 31 and 33 around 32, and 15
// and 17 around 16.
TEST(MirrorSessionValues, UsableOnlyWhenEveryRuleHolds) {
  EXPECT_TRUE(fullValues().isUsable());
  struct Case {
    const char* name;
    std::function<void(MirrorSessionValues&)> change;
    bool usable;
  };
  // The 255-byte limit on the name is applied by make and not here, so a name of 400 bytes is
  // still usable. An address only has to be present; its text is not examined.
  const Case cases[] = {
      {"version 0", [](auto& v) { v.version = 0; }, false},
      {"version 2", [](auto& v) { v.version = 2; }, false},
      {"31-byte key", [](auto& v) { v.key = testsupport::secret(Bytes(31, 1)); }, false},
      {"33-byte key", [](auto& v) { v.key = testsupport::secret(Bytes(33, 1)); }, false},
      {"15-byte session", [](auto& v) { v.session.pop_back(); }, false},
      {"17-byte session", [](auto& v) { v.session.push_back(1); }, false},
      {"port 0", [](auto& v) { v.port = 0; }, false},
      {"no addresses", [](auto& v) { v.addresses.clear(); }, false},
      {"15-byte mac", [](auto& v) { v.mac->pop_back(); }, false},
      {"17-byte mac", [](auto& v) { v.mac->push_back(1); }, false},
      {"no mac", [](auto& v) { v.mac.reset(); }, true},
      {"empty address entry", [](auto& v) { v.addresses = {""}; }, true},
      {"no name", [](auto& v) { v.name.reset(); }, true},
      {"name over 255 bytes", [](auto& v) { v.name = std::string(400, 'n'); }, true},
  };
  for (const Case& c : cases) {
    MirrorSessionValues values = fullValues();
    c.change(values);
    EXPECT_EQ(values.isUsable(), c.usable) << c.name;
  }
}

TEST(MirrorSessionValues, FromJsonReportsEachFaultWithoutQuotingTheValues) {
  using Kind = DecodingError::Kind;
  struct Case {
    const char* name;
    std::string json;
    Kind kind;
    std::vector<std::string> path;
  };
  // Replaces or adds one field of the full JSON, so the rest stays valid and the error can only
  // come from that field. The helper after it removes one field in the same way.
  const auto with = [](const char* key, nlohmann::json value) {
    nlohmann::json json = nlohmann::json::parse(kFullJson);
    json[key] = std::move(value);
    return json.dump();
  };
  const auto without = [](const char* key) {
    nlohmann::json json = nlohmann::json::parse(kFullJson);
    json.erase(key);
    return json.dump();
  };
  const std::string full(kFullJson);
  // Port 65536 does not fit the field and is reported at "port", whereas port 0 fits, gets as far
  // as the usability check and is reported with an empty path. A missing field also has an empty
  // path, but a null one is named. The version case holds 2^63, one more than a signed 64-bit
  // number can, and no other field, so its error also shows that version is read before the
  // missing ones are noticed.
  const Case cases[] = {
      {"not JSON", "session values", Kind::dataCorrupted, {}},
      {"cut short inside the key", full.substr(0, full.find(kKeyBase64) + 20), Kind::dataCorrupted, {}},
      {"trailing bytes", full + "x", Kind::dataCorrupted, {}},
      {"not an object", "[1,2]", Kind::typeMismatch, {}},
      {"missing version", without("version"), Kind::keyNotFound, {}},
      {"missing key", without("key"), Kind::keyNotFound, {}},
      {"missing session", without("session"), Kind::keyNotFound, {}},
      {"missing port", without("port"), Kind::keyNotFound, {}},
      {"missing addresses", without("addresses"), Kind::keyNotFound, {}},
      {"null port", with("port", nullptr), Kind::valueNotFound, {"port"}},
      {"port as text", with("port", "50123"), Kind::typeMismatch, {"port"}},
      {"port above 65535", with("port", 65536), Kind::dataCorrupted, {"port"}},
      {"negative port", with("port", -1), Kind::dataCorrupted, {"port"}},
      {"fractional port", with("port", 80.5), Kind::dataCorrupted, {"port"}},
      {"version beyond Int64", R"({"version":9223372036854775808})", Kind::dataCorrupted, {"version"}},
      {"version as Boolean", with("version", true), Kind::typeMismatch, {"version"}},
      {"key not base64", with("key", "not base64!"), Kind::dataCorrupted, {"key"}},
      {"key without padding",
       with("key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"),
       Kind::dataCorrupted,
       {"key"}},
      {"session as base64url", with("session", "-_v7-_v7-_v7-_v7-_v7-w=="), Kind::dataCorrupted, {"session"}},
      {"key as array", with("key", nlohmann::json::array({1, 2})), Kind::typeMismatch, {"key"}},
      {"addresses as text", with("addresses", "10.0.0.1"), Kind::typeMismatch, {"addresses"}},
      {"address as number", with("addresses", {"10.0.0.1", 7}), Kind::typeMismatch, {"addresses", "Index 1"}},
      {"name as number", with("name", 5), Kind::typeMismatch, {"name"}},
      {"mac not base64", with("mac", "???"), Kind::dataCorrupted, {"mac"}},
      {"version 2", with("version", 2), Kind::dataCorrupted, {}},
      {"port 0", with("port", 0), Kind::dataCorrupted, {}},
      {"no addresses", with("addresses", nlohmann::json::array()), Kind::dataCorrupted, {}},
      {"15-byte mac", with("mac", "AQIDBAUGBwgJCgsMDQ4P"), Kind::dataCorrupted, {}},
  };
  for (const Case& c : cases) {
    try {
      MirrorSessionValues::fromJson(c.json);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.name;
      EXPECT_EQ(error.codingPath(), c.path) << c.name;
      const std::string text = error.what();
      // Messages may end up in logs, so they must not repeat the key or the name. Looking for the
      // first 12 characters finds partial quotes too; the input cut short holds 20 characters of
      // the key, enough for a quoting parser to be caught.
      EXPECT_EQ(text.find(kKeyBase64.substr(0, 12)), std::string::npos) << c.name << ": " << text;
      EXPECT_EQ(text.find("Studio"), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST(MirrorSessionValues, UnusableAndNonBase64InputsHaveTheirOwnDescriptions) {
  MirrorSessionValues unusable = fullValues();
  unusable.port = 0;
  // Port 0 can be written, so the same unusable values reach both readers as well-formed text and
  // must give the same description.
  for (const auto& read :
       {std::function([&] { MirrorSessionValues::fromJson(unusable.jsonText()); }),
        std::function([&] { MirrorSessionValues::fromBase64Text(unusable.base64Text()); })}) {
    try {
      read();
      ADD_FAILURE() << "unusable values accepted";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.description(), "Session values a device cannot connect with");
      EXPECT_TRUE(error.codingPath().empty());
    }
  }

  const std::string base64 = fullValues().base64Text();
  // The three are one character short of a full group of four, followed by a newline, and begun
  // with a character outside the alphabet. The newline case means that a caller with text from a
  // file has to trim it first.
  const std::string notBase64[] = {base64.substr(0, base64.size() - 1), base64 + "\n",
                                   "*" + base64.substr(1)};
  for (const std::string& text : notBase64) {
    try {
      MirrorSessionValues::fromBase64Text(text);
      ADD_FAILURE() << "not base64 accepted";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_EQ(error.description(), "Session values are not base64");
      EXPECT_TRUE(error.codingPath().empty());
    }
  }
  // Base64 of something that is not JSON fails as JSON does.
  EXPECT_THROW(MirrorSessionValues::fromBase64Text("bm90IGpzb24="), DecodingError);
}

TEST(MirrorSessionValues, MakeGivesFreshUsableValuesWithNonZeroSessionBytes) {
  const MirrorSessionValues first = MirrorSessionValues::make(4000, {"10.0.0.1", "10.0.0.2"}, std::nullopt);
  EXPECT_EQ(first.version, 1);
  EXPECT_EQ(first.key.size(), 32u);
  EXPECT_EQ(first.session.size(), 16u);
  EXPECT_EQ(first.port, 4000);
  EXPECT_EQ(first.addresses, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(first.name, std::nullopt);
  EXPECT_EQ(first.mac, std::nullopt);
  EXPECT_TRUE(first.isUsable());

  // Port 0 and an empty address list are accepted by make, so the caller has to check isUsable
  // before handing the values on. Key and session differ from those of the first call because both
  // are drawn anew.
  const MirrorSessionValues second = MirrorSessionValues::make(0, {}, "Desk");
  EXPECT_NE(first.key, second.key);
  EXPECT_NE(first.session, second.session);
  EXPECT_EQ(second.name, "Desk");
  EXPECT_FALSE(second.isUsable());

  // The 2000 rounds look at 32,000 bytes. If zero were as likely as any other value, about 125 of
  // them would be zero, so a generator that let zeros through would hardly pass.
  for (int i = 0; i < 2000; ++i) {
    const Bytes session = MirrorSessionValues::make(1, {"a"}, std::nullopt).session;
    ASSERT_EQ(std::count(session.begin(), session.end(), 0), 0);
  }
}

TEST(MirrorSessionValues, MakeCutsTheNameToWholeCharactersWithin255Bytes) {
  const std::string eAcute = "\xC3\xA9";  // 2 bytes
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18
  struct Case {
    const char* name;
    std::string given;
    std::string expected;
  };
  // With 254 letters the 2-byte character would end at byte 256, so it is dropped and 254 bytes
  // remain; with 253 it ends at 255 and stays, and only the "b" goes. The family emoji is 18 bytes
  // of three people and two joiners: 237 + 18 = 255 fits, but 238 + 18 = 256 does not, and then
  // the whole sequence goes and not just its last person. An invalid byte is replaced by U+FFFD, 3
  // bytes in UTF-8.
  const Case cases[] = {
      {"300 ASCII characters", std::string(300, 'a'), std::string(255, 'a')},
      {"exactly 255 bytes", std::string(255, 'a'), std::string(255, 'a')},
      {"255th byte inside a character", std::string(254, 'a') + eAcute, std::string(254, 'a')},
      {"character ending at byte 255", std::string(253, 'a') + eAcute + "b", std::string(253, 'a') + eAcute},
      {"emoji of several scalars kept whole", std::string(237, 'a') + family, std::string(237, 'a') + family},
      {"emoji of several scalars dropped whole", std::string(238, 'a') + family, std::string(238, 'a')},
      {"empty", "", ""},
      {"bytes that are not UTF-8", "Desk \xFF", "Desk \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorSessionValues::make(1, {"a"}, c.given).name, c.expected) << c.name;
  }
}

TEST(MirrorSessionValues, TextThatIsNotUtf8CannotBeWritten) {
  MirrorSessionValues values = fullValues();
  // The address is added directly and not through make. Writing refuses bad bytes where make
  // replaces them in a name, and base64Text fails as well because it has to write the JSON first.
  values.addresses.push_back("bad \xFF byte");
  EXPECT_THROW(values.jsonText(), EncodingError);
  EXPECT_THROW(values.base64Text(), EncodingError);
}

}  // namespace
}  // namespace velmoria
