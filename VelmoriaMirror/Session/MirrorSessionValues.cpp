/*
 * Builds session values and converts them to and from JSON and base64 text. Writing runs from
 * base64Text() through jsonText() to to_json; reading runs from fromBase64Text() through
 * fromJson() to from_json, which checks types, number ranges and base64 form. isUsable() is
 * applied last, in fromJson(), so values read through from_json alone may still be unusable.
 */
#include "VelmoriaMirror/Session/MirrorSessionValues.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/DecodingFields.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSessionSize = 16;
constexpr std::size_t kMacSize = 16;
constexpr std::size_t kNameLimit = 255;

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// Reads the fields of one JSON object, turning every fault into a
// DecodingError that names the key but never the value.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {
    if (!object.is_object()) {
      throw DecodingError(Kind::typeMismatch, {}, "Expected to decode a dictionary but found another type.");
    }
  }

  const Json& required(const char* key) const { return requiredField(object_, key); }
  const Json* optional(const char* key) const { return optionalField(object_, key); }

  // A number that Int holds exactly; an integral floating-point number is
  // taken as the integer it equals.
  template <class Int>
  static Int integer(const Json& value, const char* key) {
    if (!value.is_number()) {
      throw DecodingError(Kind::typeMismatch, {key}, "Expected to decode a number but found another type.");
    }
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    bool fits = false;
    Int result = 0;
    // Must come before the signed branch: is_number_integer() is also true for unsigned numbers,
    // and reading 2^63 as int64_t would make it negative. For a port, 65535 fits and 65536 does
    // not; the cast would wrap that to 0, but the throw below keeps it from being returned.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      fits = number <= static_cast<std::uint64_t>(high);
      result = static_cast<Int>(number);
    } else if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      // A negative number skips the upper bound, where the cast to unsigned would turn -1 into the
      // largest uint64_t and refuse a value that int64_t holds.
      fits = number >= static_cast<std::int64_t>(low) &&
             (number < 0 || static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(high));
      result = static_cast<Int>(number);
    } else {
      // For a port the upper bound is 65536, exclusive, so 8080.0 reads as 8080 and 80.5 is
      // refused. For int64_t, `high` already rounds to 2^63 and adding 1.0 leaves it there.
      const double number = value.get<double>();
      // 2^63 is the first double above every Int64; compare against bounds
      // that doubles represent exactly.
      fits = std::isfinite(number) && std::trunc(number) == number && number >= static_cast<double>(low) &&
             number < static_cast<double>(high) + 1.0;
      // Converting a double outside the range of Int is undefined behaviour, so the cast waits for
      // the check.
      if (fits) result = static_cast<Int>(number);
    }
    if (!fits) throw DecodingError(Kind::dataCorrupted, {key}, "Parsed JSON number does not fit.");
    return result;
  }

 private:
  const Json& object_;
};

}  // namespace

// Port and addresses are taken as given: port 0 or an empty list yields values that isUsable()
// rejects and whose text fromJson() refuses. The name is decoded before it is cut, since U+FFFD
// takes three bytes in UTF-8 and can make the text longer.
MirrorSessionValues MirrorSessionValues::make(std::uint16_t port, std::vector<std::string> addresses,
                                              std::optional<std::string> name) {
  MirrorSessionValues values;
  values.version = 1;
  values.key = platform::SecretBytes(platform::randomBytes(kKeySize));
  values.session = MirrorPairCrypto::randomBytes(kSessionSize);
  values.port = port;
  values.addresses = std::move(addresses);
  // Text that is not UTF-8 could never be written as JSON; read it as the
  // platform reads bytes into a string, with replacement characters.
  if (name) values.name = cutToBytes(decodeLossy(*name), kNameLimit);
  return values;
}

// The sizes of `key` and `id` are not checked here; isUsable() holds for the result only with a
// 32-byte key and a 16-byte id.
MirrorSessionValues MirrorSessionValues::ofPair(const platform::SecretBytes& key, const Bytes& id) {
  return MirrorSessionValues{
      .version = 1,
      .key = key,
      .session = id,
      .port = 1,
      .addresses = {"-"},
      .name = std::nullopt,
      .mac = std::nullopt,
  };
}

// from_json lets through other versions and byte lengths, so version 2 or a 31-byte key is turned
// down here. The text of the addresses and the length of the name are not examined.
bool MirrorSessionValues::isUsable() const {
  return version == 1 && key.size() == kKeySize && session.size() == kSessionSize && port != 0 &&
         !addresses.empty() && (!mac || mac->size() == kMacSize);
}

void to_json(nlohmann::json& json, const MirrorSessionValues& values) {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted.
  json = Json::object();
  json["addresses"] = values.addresses;
  json["key"] = platform::base64Encode(values.key.reveal());
  if (values.mac) json["mac"] = platform::base64Encode(*values.mac);
  if (values.name) json["name"] = *values.name;
  json["port"] = values.port;
  json["session"] = platform::base64Encode(values.session);
  json["version"] = values.version;
}

// Fields are collected in a local value, so a fault halfway leaves `values` unchanged. Keys not
// asked for are ignored.
void from_json(const nlohmann::json& json, MirrorSessionValues& values) {
  const FieldReader reader(json);
  MirrorSessionValues read;
  read.version = FieldReader::integer<std::int64_t>(reader.required("version"), "version");
  read.key = platform::SecretBytes(base64Field(reader.required("key"), "key"));
  read.session = base64Field(reader.required("session"), "session");
  read.port = FieldReader::integer<std::uint16_t>(reader.required("port"), "port");
  const Json& addresses = reader.required("addresses");
  if (!addresses.is_array()) {
    throw DecodingError(Kind::typeMismatch, {"addresses"},
                        "Expected to decode an array but found another type.");
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // A null element is a type mismatch, not a missing value; for the second address the path is
    // "addresses", "Index 1".
    read.addresses.push_back(stringField(addresses[i], {"addresses", "Index " + std::to_string(i)}));
  }
  if (const Json* name = reader.optional("name")) read.name = stringField(*name, {"name"});
  if (const Json* mac = reader.optional("mac")) read.mac = base64Field(*mac, "mac");
  values = std::move(read);
}

std::string MirrorSessionValues::jsonText() const {
  try {
    // dump() is where invalid UTF-8 is noticed: to_json stores the strings unchecked, and the
    // default strict handler throws type_error.
    return Json(*this).dump();
  } catch (const Json::type_error&) {
    // nlohmann's text would quote the offending byte; ours quotes nothing.
    throw EncodingError("Session values hold text that is not valid UTF-8");
  }
}

std::string MirrorSessionValues::base64Text() const {
  return platform::base64Encode(bytesOf(jsonText()));
}

MirrorSessionValues MirrorSessionValues::fromJson(std::string_view json) {
  // Parse without exceptions: a parse error's text would quote the input.
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  // Without exceptions a syntax error comes back as a discarded value. Unchecked, it would reach
  // FieldReader and be reported as a wrong type.
  if (parsed.is_discarded()) {
    throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  }
  MirrorSessionValues values = parsed.get<MirrorSessionValues>();
  if (!values.isUsable()) {
    throw DecodingError(Kind::dataCorrupted, {}, "Session values a device cannot connect with");
  }
  return values;
}

MirrorSessionValues MirrorSessionValues::fromBase64Text(std::string_view text) {
  const std::optional<Bytes> json = platform::base64Decode(text);
  if (!json) throw DecodingError(Kind::dataCorrupted, {}, "Session values are not base64");
  // The view points into the local `json`, which outlives the call; the returned values hold their
  // own copies.
  return fromJson(std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
}

}  // namespace velmoria
