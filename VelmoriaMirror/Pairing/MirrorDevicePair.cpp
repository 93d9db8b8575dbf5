#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/Base64.h"
#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"

namespace velmoria {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// The value of a required key; null counts as a missing value.
const Json& required(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) {
    throw DecodingError(Kind::keyNotFound, {}, std::string("No value associated with key \"") + key + "\".");
  }
  if (found->is_null()) {
    throw DecodingError(Kind::valueNotFound, {key},
                        std::string("Expected a value for key \"") + key + "\" but found null instead.");
  }
  return *found;
}

// The value of an optional key, or none when it is missing or null.
const Json* optional(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Base64 bytes of exactly `size` bytes: a stored record whose identifiers or
// key have another length could never be dialled or proven.
Bytes bytes(const Json& value, const char* key, std::size_t size) {
  if (!value.is_string()) {
    throw DecodingError(Kind::typeMismatch, {key}, "Expected to decode a string but found another type.");
  }
  std::optional<Bytes> decoded = base64Decode(value.get_ref<const std::string&>());
  if (!decoded) throw DecodingError(Kind::dataCorrupted, {key}, "Encountered Data is not valid Base64.");
  if (decoded->size() != size) {
    throw DecodingError(Kind::dataCorrupted, {key},
                        std::string("Expected ") + std::to_string(size) + " bytes for key \"" + key + "\".");
  }
  return std::move(*decoded);
}

MirrorMacAddresses addresses(const Json& value) {
  if (!value.is_object()) {
    throw DecodingError(Kind::typeMismatch, {"addresses"},
                        "Expected to decode a dictionary but found another type.");
  }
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

MirrorMacForm form(const Json& value) {
  if (!value.is_number()) {
    throw DecodingError(Kind::typeMismatch, {"form"}, "Expected to decode a number but found another type.");
  }
  const double number = value.get<double>();
  if (!(number >= 0 && number <= 255 && std::trunc(number) == number)) {
    throw DecodingError(Kind::dataCorrupted, {"form"}, "Parsed JSON number does not fit.");
  }
  const std::optional<MirrorMacForm> form = fromRaw<MirrorMacForm>(static_cast<std::uint8_t>(number));
  if (!form) {
    throw DecodingError(Kind::dataCorrupted, {"form"},
                        "Cannot initialize MirrorMacForm from invalid raw value.");
  }
  return *form;
}

}  // namespace

MirrorDevicePair MirrorDevicePair::make(Bytes id, Bytes key, Bytes mac, MirrorMacAddresses addresses) {
  return MirrorDevicePair{
      .id = std::move(id),
      .key = std::move(key),
      .mac = std::move(mac),
      .addresses = std::move(addresses),
      .owner = std::nullopt,
      .form = std::nullopt,
  };
}

std::string MirrorDevicePair::serviceName(ByteView mac) {
  return hexString(mac);
}

std::vector<MirrorEndpoint> MirrorDevicePair::endpoints() const {
  std::vector<MirrorEndpoint> list;
  list.push_back(
      MirrorEndpoint::service(serviceName(mac), std::string(serviceType), std::string(serviceDomain)));
  if (addresses.port != 0) {
    for (const std::string& address : addresses.addresses) {
      list.push_back(MirrorEndpoint::hostPort(address, addresses.port));
    }
  }
  return list;
}

MirrorSessionValues MirrorDevicePair::sessionValues() const {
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

void to_json(nlohmann::json& json, const MirrorDevicePair& pair) {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted.
  json = Json::object();
  json["addresses"] = pair.addresses;
  if (pair.form) json["form"] = rawValue(*pair.form);
  json["id"] = base64Encode(pair.id);
  json["key"] = base64Encode(pair.key);
  json["mac"] = base64Encode(pair.mac);
  if (pair.owner) json["owner"] = *pair.owner;
}

void from_json(const nlohmann::json& json, MirrorDevicePair& pair) {
  if (!json.is_object()) {
    throw DecodingError(Kind::typeMismatch, {}, "Expected to decode a dictionary but found another type.");
  }
  MirrorDevicePair read;
  read.id = bytes(required(json, "id"), "id", MirrorDevicePair::idSize);
  read.key = bytes(required(json, "key"), "key", MirrorDevicePair::keySize);
  read.mac = bytes(required(json, "mac"), "mac", MirrorDevicePair::macSize);
  read.addresses = addresses(required(json, "addresses"));
  if (const Json* owner = optional(json, "owner")) {
    if (!owner->is_string()) {
      throw DecodingError(Kind::typeMismatch, {"owner"},
                          "Expected to decode a string but found another type.");
    }
    read.owner = owner->get<std::string>();
  }
  if (const Json* value = optional(json, "form")) read.form = form(*value);
  pair = std::move(read);
}

std::string MirrorDevicePair::jsonText() const {
  try {
    return Json(*this).dump();
  } catch (const Json::type_error&) {
    // nlohmann's text would quote the offending byte; ours quotes nothing.
    throw EncodingError("The pair record holds text that is not valid UTF-8");
  }
}

MirrorDevicePair MirrorDevicePair::fromJson(std::string_view json) {
  // Parsed without exceptions: a parse error's text would quote the input.
  const Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded()) {
    throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  }
  return parsed.get<MirrorDevicePair>();
}

}  // namespace velmoria
