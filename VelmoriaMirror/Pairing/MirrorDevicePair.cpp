/*
 * Converts a device pair record to and from JSON text, and derives from it the endpoints to try
 * and the values for a session. Reading goes from text to parsed JSON to field-by-field decoding,
 * with exact lengths demanded for the binary fields; writing goes the other way through the same
 * field names. Failures surface as the project's own decoding and encoding errors, worded so that
 * they do not repeat the record's contents.
 */
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"

#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/DecodingFields.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/Support/RawValueJson.h"
#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// Base64 bytes of exactly `size` bytes: a stored record whose identifiers or
// key have another length could never be dialled or proven.
Bytes bytes(const Json& value, const char* key, std::size_t size) {
  Bytes decoded = base64Field(value, key);
  if (decoded.size() != size) {
    throw DecodingError(Kind::dataCorrupted, {key},
                        std::string("Expected ") + std::to_string(size) + " bytes for key \"" + key + "\".");
  }
  return decoded;
}

MirrorMacAddresses addresses(const Json& value) {
  if (!value.is_object()) {
    throw DecodingError(Kind::typeMismatch, {"addresses"},
                        "Expected to decode a dictionary but found another type.");
  }
  // Presence is checked before converting because nlohmann's `at()` reports a missing key as
  // out_of_range too, which the handler below would describe as a port number that does not fit.
  for (const char* key : {"port", "addresses", "name"}) {
    if (!value.contains(key)) {
      throw DecodingError(Kind::keyNotFound, {"addresses"},
                          std::string("No value associated with key \"") + key + "\".");
    }
  }
  // nlohmann's own texts quote the offending value; ours name the key only.
  try {
    return value.get<MirrorMacAddresses>();
  } catch (const Json::out_of_range&) {
    throw DecodingError(Kind::dataCorrupted, {"addresses", "port"}, "Parsed JSON number does not fit.");
  } catch (const Json::type_error&) {
    throw DecodingError(Kind::typeMismatch, {"addresses"}, "A value of the addresses has the wrong type.");
  }
}

}  // namespace

// No length is checked here. The id, key and mac must have the sizes from_json demands, or the
// record can be written but not read back.
MirrorDevicePair MirrorDevicePair::make(Bytes id, platform::SecretBytes key, Bytes mac,
                                        MirrorMacAddresses addresses) {
  return MirrorDevicePair{
      .id = std::move(id),
      .key = std::move(key),
      .mac = std::move(mac),
      .addresses = std::move(addresses),
      .owner = std::nullopt,
      .form = std::nullopt,
  };
}

// The name depends on the mac alone, so it stays the same when the addresses change.
std::string MirrorDevicePair::serviceName(ByteView mac) {
  return hexString(mac);
}

std::vector<MirrorEndpoint> MirrorDevicePair::endpoints() const {
  std::vector<MirrorEndpoint> list;
  list.push_back(
      MirrorEndpoint::service(serviceName(mac), std::string(serviceType), std::string(serviceDomain)));
  // Port 0 means there is no direct address to dial, leaving the service as the sole endpoint.
  // With a port and two addresses the list has three entries, the service first and the addresses
  // in stored order.
  if (addresses.port != 0) {
    for (const std::string& address : addresses.addresses) {
      list.push_back(MirrorEndpoint::hostPort(address, addresses.port));
    }
  }
  return list;
}

MirrorSessionValues MirrorDevicePair::sessionValues() const {
  return MirrorSessionValues::ofPair(key, id);
}

void to_json(nlohmann::json& json, const MirrorDevicePair& pair) {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted.
  json = Json::object();
  json["addresses"] = pair.addresses;
  // Absent optional fields are left out rather than written as null.
  if (pair.form) json["form"] = *pair.form;
  json["id"] = platform::base64Encode(pair.id);
  // The key goes out in readable Base64, so the resulting JSON needs the same care as the key
  // itself.
  json["key"] = platform::base64Encode(pair.key.reveal());
  json["mac"] = platform::base64Encode(pair.mac);
  if (pair.owner) json["owner"] = *pair.owner;
}

void from_json(const nlohmann::json& json, MirrorDevicePair& pair) {
  if (!json.is_object()) {
    throw DecodingError(Kind::typeMismatch, {}, "Expected to decode a dictionary but found another type.");
  }
  // Fields are decoded into a local record and moved over at the end, so a throw part way leaves
  // the caller's `pair` unchanged.
  MirrorDevicePair read;
  read.id = bytes(requiredField(json, "id"), "id", MirrorDevicePair::idSize);
  read.key = platform::SecretBytes(bytes(requiredField(json, "key"), "key", MirrorDevicePair::keySize));
  read.mac = bytes(requiredField(json, "mac"), "mac", MirrorDevicePair::macSize);
  read.addresses = addresses(requiredField(json, "addresses"));
  if (const Json* owner = optionalField(json, "owner")) read.owner = stringField(*owner, {"owner"});
  if (const Json* value = optionalField(json, "form"))
    read.form = rawValueFromJson<MirrorMacForm>(*value, "MirrorMacForm", {"form"});
  pair = std::move(read);
}

std::string MirrorDevicePair::jsonText() const {
  try {
    // `dump()` throws type_error on invalid UTF-8. The Base64 fields are plain ASCII, so such
    // bytes can come only from the text fields, such as the owner.
    return Json(*this).dump();
  } catch (const Json::type_error&) {
    // nlohmann's text would quote the offending byte; ours quotes nothing.
    throw EncodingError("The pair record holds text that is not valid UTF-8");
  }
}

MirrorDevicePair MirrorDevicePair::fromJson(std::string_view json) {
  // Parsed without exceptions: a parse error's text would quote the input.
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  // Catches malformed text only; valid JSON of the wrong shape, such as "[]", passes here and is
  // rejected by from_json with a type mismatch.
  if (parsed.is_discarded()) {
    throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  }
  return parsed.get<MirrorDevicePair>();
}

}  // namespace velmoria
