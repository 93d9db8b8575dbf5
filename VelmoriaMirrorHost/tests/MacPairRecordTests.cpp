/*
 * Checks how a pair record is written as JSON, read back, refused when unusable, and turned into a
 * paired device and then into session values. The tests start from one sample with only the
 * required values and change copies of it. Identifier and key are compared with fixed Base64
 * texts, so a mistake made alike in encoding and decoding would still show.
 */
#include <gtest/gtest.h>

#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"

namespace velmoria {
namespace {

using nlohmann::json;
using testsupport::sequence;

// Base64 of sequence(1, 16) and sequence(0x20, 32), computed with another tool.
constexpr const char* kID = "AQIDBAUGBwgJCgsMDQ4PEA==";
// The 32 bytes end in a single padding sign, so the first 43 of its 44 characters are the key
// without padding.
constexpr const char* kKey = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";

// Owner, form and name stay unset, so a test that needs them sets them itself.
MacPairRecord sample() {
  return MacPairRecord::make(sequence(1, 16), testsupport::secret(sequence(0x20, 32)), MirrorDeviceKind::mac,
                             86400.5, std::nullopt);
}

TEST(MacPairRecord, WritesOnlyTheKeysItHasInTheirPlatformForms) {
  const std::string text = sample().jsonText();
  // No value in the sample contains a space, so any space found would come from formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Both sides are parsed, so the order of the keys does not matter.
  EXPECT_EQ(json::parse(text), json::parse(std::string(R"({"id":")") + kID + R"(","key":")" + kKey +
                                           R"(","kind":3,"added":86400.5})"));

  MacPairRecord full = sample();
  full.owner = "Anna";
  full.form = MirrorMacForm::studio;
  full.name = "Anna’s 東京 desk";
  const json written = json::parse(full.jsonText());
  EXPECT_EQ(written["owner"], "Anna");
  EXPECT_EQ(written["form"], 4);
  EXPECT_EQ(written["name"], "Anna’s 東京 desk");
  EXPECT_EQ(MacPairRecord::fromJson(full.jsonText()), full);
  EXPECT_EQ(MacPairRecord::fromJson(sample().jsonText()), sample());
}

TEST(MacPairRecord, ReadsKeysInAnyOrderIgnoringOthersAndNulls) {
  // A null name or form must read as absent, equal to a record that never had one.
  const std::string text = std::string(R"({"extra":[1,2],"added":0,"name":null,"kind":1,"key":")") + kKey +
                           R"(","owner":"Bo","id":")" + kID + R"(","form":null})";
  MacPairRecord expected = MacPairRecord::make(sequence(1, 16), testsupport::secret(sequence(0x20, 32)),
                                               MirrorDeviceKind::iPhone, 0, std::string("Bo"));
  EXPECT_EQ(MacPairRecord::fromJson(text), expected);
}

TEST(MacPairRecord, RefusesRecordsItCannotUseWithoutQuotingThem) {
  const json good = json::parse(sample().jsonText());
  // Works on a copy, so each case differs from the good record in one key only.
  const auto with = [&](const char* key, const json& value) {
    json changed = good;
    changed[key] = value;
    return changed.dump();
  };
  const auto without = [&](const char* key) {
    json changed = good;
    changed.erase(key);
    return changed.dump();
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no added", without("added")},
      {"no id", without("id")},
      {"no key", without("key")},
      {"no kind", without("kind")},
      {"null key", with("key", nullptr)},
      {"added as text", with("added", "86400")},
      {"kind out of range", with("kind", 4)},
      {"kind as text", with("kind", "3")},
      {"kind with a fraction", with("kind", 2.5)},
      {"form out of range", with("form", 9)},
      {"owner not text", with("owner", 7)},
      {"id not base64", with("id", "AQID*")},
      {"key without padding", with("key", std::string(kKey).substr(0, 43))},
      {"not an object", "[1,2]"},
      {"not JSON", std::string("{\"key\":\"") + kKey},
  };
  for (const auto& [what, text] : cases) {
    // Only DecodingError is caught; any other exception escapes and fails the test.
    try {
      MacPairRecord::fromJson(text);
      ADD_FAILURE() << what << " was read";
    } catch (const DecodingError& error) {
      // ICEi is how the key's Base64 begins. A JSON parser's own message may quote the text it
      // stopped at, so passing it on could put the key into a log; the unclosed string case tries
      // exactly that.
      EXPECT_EQ(std::string(error.what()).find("ICEi"), std::string::npos) << what;
    }
  }
}

TEST(MacPairRecord, DatesCountSecondsFromTheStartOf2001) {
  using namespace std::chrono;
  const sys_days reference = year(2001) / January / 1;
  EXPECT_EQ(MacPairRecord::dateOf(reference), 0.0);
  // One day is 86400 seconds, and the half second is kept as a fraction.
  EXPECT_EQ(MacPairRecord::dateOf(reference + days(1) + milliseconds(500)), 86400.5);
  // The clock's own start, 1970, lies before the reference, so the count is negative.
  EXPECT_EQ(MacPairRecord::dateOf(system_clock::time_point()), -978307200.0);
}

TEST(MacPairRecord, TheDeviceDropsDateAndOwnerAndItsValuesNameThePair) {
  MacPairRecord record = sample();
  record.owner = "Anna";
  record.form = MirrorMacForm::laptop;
  record.name = "Laptop";
  const MirrorPairedDevice device = record.device();
  EXPECT_EQ(device, (MirrorPairedDevice{.id = record.id,
                                        .key = record.key,
                                        .kind = MirrorDeviceKind::mac,
                                        .form = MirrorMacForm::laptop,
                                        .name = "Laptop"}));
  // Identifier and key carry over unchanged, but the name does not, although the device is called
  // Laptop. Port 1 and the single address "-" are enough for the values to count as usable.
  const MirrorSessionValues values = device.sessionValues();
  EXPECT_EQ(values.version, 1);
  EXPECT_EQ(values.key, record.key);
  EXPECT_EQ(values.session, record.id);
  EXPECT_EQ(values.port, 1);
  EXPECT_EQ(values.addresses, std::vector<std::string>{"-"});
  EXPECT_EQ(values.name, std::nullopt);
  EXPECT_EQ(values.mac, std::nullopt);
  EXPECT_TRUE(values.isUsable());
}

}  // namespace
}  // namespace velmoria
