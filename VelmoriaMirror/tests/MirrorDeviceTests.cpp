/*
 * Checks the small values with which a device describes itself: quality, kind and form, the
 * introduction and its proof, the form found from a product name, and the addresses of a Mac.
 * Unknown input ends differently by route: enumerations read from JSON throw DecodingError,
 * addresses throw nlohmann's own errors, and form bytes and product names just give no form.
 * ProductNameFile supplies a temporary file for the tests that read a name from disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorIntroduction.h"
#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorPairProof.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/tests/support/RawValueChecks.h"

namespace velmoria {
namespace {

using nlohmann::json;
using testsupport::expectRawValues;

MirrorPairProof wellFormedProof() {
  return {Bytes(16, 1), Bytes(8, 2), Bytes(32, 3)};
}

// --- raw values -------------------------------------------------------------

TEST(MirrorDeviceValues, EnumerationsAcceptOnlyTheirRawValues) {
  // Quality starts at 0 but the other two start at 1, so zero names no form and no kind. These
  // numbers are also the JSON form, so renumbering a case would change what existing JSON means.
  expectRawValues<MirrorQuality>(
      {{0, MirrorQuality::standard}, {1, MirrorQuality::sharp}, {2, MirrorQuality::saver}});
  expectRawValues<MirrorMacForm>({{1, MirrorMacForm::laptop},
                                  {2, MirrorMacForm::iMac},
                                  {3, MirrorMacForm::mini},
                                  {4, MirrorMacForm::studio},
                                  {5, MirrorMacForm::pro}});
  expectRawValues<MirrorDeviceKind>(
      {{1, MirrorDeviceKind::iPhone}, {2, MirrorDeviceKind::iPad}, {3, MirrorDeviceKind::mac}});
}

// --- introduction -------------------------------------------------------------

// The JSON form is the raw number, and reading takes nothing else: nlohmann's
// own enumeration conversion would turn 9 into a kind no case names.
template <class E>
void expectJsonOfRawValues(const std::vector<std::pair<const char*, std::optional<E>>>& cases) {
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const json parsed = json::parse(text);
    if (expected) {
      EXPECT_EQ(parsed.get<E>(), *expected);
      // Compares with the raw number and not with the text that was read, since "2.0" is accepted
      // but written as 2.
      EXPECT_EQ(json(*expected), json(rawValue(*expected)));
    } else {
      EXPECT_THROW(parsed.get<E>(), DecodingError);
    }
  }
}

TEST(MirrorDeviceValues, JsonIsTheRawValueAndRefusesEverythingElse) {
  // A plain conversion to an integer would take 0.5 as 0 and true as 1; both must be refused. 2.0
  // passes because its value is whole.
  expectJsonOfRawValues<MirrorQuality>({{"0", MirrorQuality::standard},
                                        {"1", MirrorQuality::sharp},
                                        {"2.0", MirrorQuality::saver},
                                        {"3", std::nullopt},
                                        {"-1", std::nullopt},
                                        {"0.5", std::nullopt},
                                        {"\"1\"", std::nullopt},
                                        {"true", std::nullopt},
                                        {"null", std::nullopt}});
  // 259 is 256 + 3: cut down to eight bits it would read as mac.
  expectJsonOfRawValues<MirrorDeviceKind>({{"1", MirrorDeviceKind::iPhone},
                                           {"2", MirrorDeviceKind::iPad},
                                           {"3", MirrorDeviceKind::mac},
                                           {"0", std::nullopt},
                                           {"4", std::nullopt},
                                           {"9", std::nullopt},
                                           {"259", std::nullopt}});
  // 1e1 is the whole number 10, so it is refused for its value and not for the way it is written.
  expectJsonOfRawValues<MirrorMacForm>({{"1", MirrorMacForm::laptop},
                                        {"5", MirrorMacForm::pro},
                                        {"0", std::nullopt},
                                        {"6", std::nullopt},
                                        {"9", std::nullopt},
                                        {"1e1", std::nullopt},
                                        {"[1]", std::nullopt}});
  // Refusals name the type and the value, as a data fault.
  try {
    json(9).get<MirrorDeviceKind>();
    ADD_FAILURE() << "9 was read as a kind";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_NE(std::string(error.what()).find("MirrorDeviceKind"), std::string::npos) << error.what();
  }
}

TEST(MirrorIntroduction, FormComesFromTheFormByte) {
  // A byte that names no form, such as 0, 6 or 255, gives the same answer as no byte at all and is
  // not an error.
  const std::map<std::optional<std::uint8_t>, std::optional<MirrorMacForm>> cases = {
      {std::nullopt, std::nullopt}, {0, std::nullopt},        {1, MirrorMacForm::laptop},
      {2, MirrorMacForm::iMac},     {3, MirrorMacForm::mini}, {4, MirrorMacForm::studio},
      {5, MirrorMacForm::pro},      {6, std::nullopt},        {255, std::nullopt},
  };
  for (const auto& [formByte, form] : cases) {
    MirrorIntroduction introduction;
    introduction.formByte = formByte;
    EXPECT_EQ(introduction.form(), form) << "form byte " << (formByte ? int(*formByte) : -1);
  }
}

TEST(MirrorIntroduction, AsksForAllDisplaysOnlyWithShowAllProofAndDisplayZero) {
  struct Case {
    bool showAll;
    bool proof;
    std::optional<std::uint32_t> display;
    bool asks;
  };
  // The first row meets the three conditions and each other row breaks one. A display that is not
  // set does not count as display 0.
  const Case cases[] = {
      {true, true, 0, true},   {true, false, 0, false},
      {true, true, 5, false},  {true, true, std::nullopt, false},
      {false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case index " << (&c - cases));
    MirrorIntroduction introduction;
    introduction.showAll = c.showAll;
    if (c.proof) introduction.proof = wellFormedProof();
    introduction.display = c.display;
    EXPECT_EQ(introduction.asksForAllDisplays(), c.asks);
  }
}

TEST(MirrorIntroduction, EmptyOnlyWhenNoFieldIsSet) {
  EXPECT_TRUE(MirrorIntroduction{}.isEmpty());
  // Each field alone makes it non-empty, even at a value that means "nothing in particular".
  const std::vector<std::function<void(MirrorIntroduction&)>> setters = {
      [](auto& i) { i.pairing = MirrorDeviceKind::mac; },
      [](auto& i) { i.proof = MirrorPairProof{}; },
      [](auto& i) { i.display = 0; },
      [](auto& i) { i.showAll = true; },
      [](auto& i) { i.viewing = true; },
      [](auto& i) { i.quality = MirrorQuality::standard; },
      [](auto& i) { i.formByte = 0; },
      [](auto& i) { i.name = ""; },
  };
  for (std::size_t index = 0; index < setters.size(); ++index) {
    MirrorIntroduction introduction;
    setters[index](introduction);
    EXPECT_FALSE(introduction.isEmpty()) << "field " << index;
    EXPECT_NE(introduction, MirrorIntroduction{}) << "field " << index;
  }
}

TEST(MirrorPairProof, WellFormedOnlyWithSizes16And8And32) {
  struct Case {
    std::size_t pair, attempt, proof;
    bool wellFormed;
  };
  // Some rows get a single size wrong by one. The last has the right sum, 56, with the outer two
  // swapped, so each size must be checked on its own.
  const Case cases[] = {{16, 8, 32, true},  {16, 8, 31, false}, {16, 8, 33, false}, {15, 8, 32, false},
                        {16, 7, 32, false}, {16, 9, 32, false}, {0, 0, 0, false},   {32, 8, 16, false}};
  for (const Case& c : cases) {
    const MirrorPairProof proof{Bytes(c.pair, 1), Bytes(c.attempt, 2), Bytes(c.proof, 3)};
    EXPECT_EQ(proof.isWellFormed(), c.wellFormed) << c.pair << "/" << c.attempt << "/" << c.proof;
  }
}

// --- form detection -----------------------------------------------------------

TEST(MirrorMacForm, ProductNamePrefixesAreCaseSensitive) {
  using namespace std::string_literals;
  // Names are matched from their first byte. "Mac Pro" has a space where "MacBook Pro" goes on
  // with "Book", so the two cannot be confused. Text ends at the first zero byte, so a leading
  // zero leaves an empty name. A leading invalid byte is replaced, and the replacement then stands
  // before "MacBook" and spoils the match. The s suffix keeps the zero bytes, at which a plain
  // literal would end.
  const std::vector<std::pair<std::string, std::optional<MirrorMacForm>>> cases = {
      {"MacBook Pro 16-inch, 2021", MirrorMacForm::laptop},  // a laptop, not a pro
      {"MacBook Air (M2, 2022)", MirrorMacForm::laptop},
      {"MacBookPro18,1", MirrorMacForm::laptop},
      {"iMac", MirrorMacForm::iMac},
      {"iMac (24-inch, M1, 2021)", MirrorMacForm::iMac},
      {"Mac mini (M2 Pro, 2023)", MirrorMacForm::mini},
      {"Mac Studio (2022)", MirrorMacForm::studio},
      {"Mac Pro", MirrorMacForm::pro},
      {"Mac mini\0\0\0"s, MirrorMacForm::mini},     // trailing zero bytes are ignored
      {"Mac Pro\0junk"s, MirrorMacForm::pro},       // and so is everything after the first
      {"MacBook\xff\xfe"s, MirrorMacForm::laptop},  // invalid UTF-8 is replaced, not fatal
      {"macbook pro", std::nullopt},
      {"MAC MINI", std::nullopt},
      {"imac", std::nullopt},
      {"Mac", std::nullopt},
      {"Mac Stud", std::nullopt},
      {"Macmini8,1", std::nullopt},
      {" MacBook", std::nullopt},
      {"\xffMacBook"s, std::nullopt},
      {"\0MacBook"s, std::nullopt},
      {"", std::nullopt},
      {"Standard PC (Q35 + ICH9, 2009)", std::nullopt},
  };
  for (const auto& [name, form] : cases) {
    SCOPED_TRACE(testing::Message() << "product name " << testing::PrintToString(name));
    EXPECT_EQ(macFormForProductNameBytes(bytesOf(name)), form);
  }
}

// Gives a test a file to fill and removes it afterwards. Removing a file that does not exist is no
// error, so a test need not call write().
class ProductNameFile : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path_); }

  const std::string& write(const std::string& contents) {
    // The unnamed stream is closed at the end of this statement, so the contents are written out
    // before the caller reads them. Opening it also empties the file, so one test can call write()
    // several times.
    std::ofstream(path_, std::ios::binary) << contents;
    return path_;
  }

  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path_ =
      (std::filesystem::temp_directory_path() / ("velmoria-product-name-" + std::to_string(::getpid())))
          .string();
};

TEST_F(ProductNameFile, ReadsTheNameAsSysfsWritesIt) {
  using namespace std::string_literals;
  EXPECT_EQ(macFormFromProductNameFile(write("MacBook Pro 16-inch, 2021\n")), MirrorMacForm::laptop);
  EXPECT_EQ(macFormFromProductNameFile(write("Mac Studio\0\0\n"s)), MirrorMacForm::studio);
  EXPECT_EQ(macFormFromProductNameFile(write("\n")), std::nullopt);
  EXPECT_EQ(macFormFromProductNameFile(write("")), std::nullopt);
  EXPECT_EQ(macFormFromProductNameFile(write("Mac\n")), std::nullopt);
}

TEST_F(ProductNameFile, MissingOrUnreadableFileGivesNoForm) {
  EXPECT_EQ(macFormFromProductNameFile(path_ + "-missing"), std::nullopt);
  // A directory exists, but reading bytes from it fails, which must look the same as a missing
  // file.
  EXPECT_EQ(macFormFromProductNameFile(std::filesystem::temp_directory_path().string()), std::nullopt);
}

TEST(MirrorMacForm, CurrentIsReadOnceAndAgreesAcrossThreads) {
  std::vector<std::future<std::optional<MirrorMacForm>>> readers;
  // launch::async gives each call a thread of its own. The default policy could put the calls off
  // until get() and run them one after another.
  for (int i = 0; i < 8; ++i) readers.push_back(std::async(std::launch::async, currentMacForm));
  // Read from the machine the test runs on, so it may well be no form. The test asks for
  // agreement, not for a certain form.
  const std::optional<MirrorMacForm> expected = macFormFromProductNameFile("/sys/class/dmi/id/product_name");
  for (auto& reader : readers) EXPECT_EQ(reader.get(), expected);
  EXPECT_EQ(currentMacForm(), expected);
}

// --- addresses JSON -------------------------------------------------------------

TEST(MirrorMacAddresses, JsonRoundTripWithItsThreeKeys) {
  // Covers both ends of the port range, an empty list and name, and a name with characters outside
  // ASCII.
  const std::vector<MirrorMacAddresses> values = {
      {0, {}, ""},
      {65535, {"192.168.1.20", "fe80::1%en0"}, "Studio"},
      {5000, {"10.0.0.2"}, "Anna’s “Mac” ✓"},
  };
  for (const MirrorMacAddresses& value : values) {
    const json encoded = value;
    EXPECT_EQ(encoded.size(), 3u);
    EXPECT_EQ(json::parse(encoded.dump()).get<MirrorMacAddresses>(), value);
  }
  // nlohmann keeps object keys sorted, hence addresses, name, port, whatever the order of the
  // fields.
  EXPECT_EQ(json(values[1]).dump(),
            R"({"addresses":["192.168.1.20","fe80::1%en0"],"name":"Studio","port":65535})");
}

TEST(MirrorMacAddresses, DecodingIgnoresUnknownKeysAndTakesWholeNumbersWrittenAsFloats) {
  EXPECT_EQ(
      json::parse(R"({"port":80,"addresses":["a"],"name":"n","extra":{"x":[1]}})").get<MirrorMacAddresses>(),
      (MirrorMacAddresses{80, {"a"}, "n"}));
  EXPECT_EQ(json::parse(R"({"port":80.0,"addresses":[],"name":""})").get<MirrorMacAddresses>().port, 80);
  EXPECT_EQ(json::parse(R"({"port":6.5535e4,"addresses":[],"name":""})").get<MirrorMacAddresses>().port,
            65535);
}

TEST(MirrorMacAddresses, DecodingRejectsMissingKeysWrongTypesAndPortsOutOfRange) {
  // The two kinds follow nlohmann's exceptions. A missing key counts as out of range, like a port
  // that does not fit, while a key that is present with null is a type error.
  enum Error { outOfRange, typeError };
  struct Case {
    const char* text;
    Error error;
  };
  // Ports must be judged before they are narrowed to 16 bits. 80.5 is refused, not rounded, and
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can hold, so the parser
  // hands it over as a float.
  const Case cases[] = {
      {R"({"addresses":[],"name":""})", outOfRange},
      {R"({"port":1,"name":""})", outOfRange},
      {R"({"port":1,"addresses":[]})", outOfRange},
      {R"({"port":70000,"addresses":[],"name":""})", outOfRange},  // must not wrap to 4464
      {R"({"port":65536,"addresses":[],"name":""})", outOfRange},
      {R"({"port":-1,"addresses":[],"name":""})", outOfRange},
      {R"({"port":80.5,"addresses":[],"name":""})", outOfRange},
      {R"({"port":1e300,"addresses":[],"name":""})", outOfRange},
      {R"({"port":18446744073709551616,"addresses":[],"name":""})", outOfRange},
      {R"({"port":"80","addresses":[],"name":""})", typeError},
      {R"({"port":true,"addresses":[],"name":""})", typeError},
      {R"({"port":null,"addresses":[],"name":""})", typeError},
      {R"({"port":1,"addresses":"10.0.0.1","name":""})", typeError},
      {R"({"port":1,"addresses":[1],"name":""})", typeError},
      {R"({"port":1,"addresses":[null],"name":""})", typeError},
      {R"({"port":1,"addresses":[],"name":5})", typeError},
      {R"({"port":1,"addresses":[],"name":null})", typeError},
      {R"([80,[],""])", typeError},
      {R"(null)", typeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled beforehand to show that a failed read leaves the target alone. When the name is 5,
    // the port and addresses are good, so a reader that stored fields as it went could already
    // have overwritten them.
    MirrorMacAddresses target{7, {"kept"}, "kept"};
    const json parsed = json::parse(c.text);
    if (c.error == outOfRange) {
      // Called directly instead of through get(), which would build its own object and hide what
      // happens to the target.
      EXPECT_THROW(from_json(parsed, target), json::out_of_range);
    } else {
      EXPECT_THROW(from_json(parsed, target), json::type_error);
    }
    EXPECT_EQ(target, (MirrorMacAddresses{7, {"kept"}, "kept"}));
  }
}

}  // namespace
}  // namespace velmoria
