/*
 * Turns pair records into JSON text and back, and computes their dates. Writing encodes the id and
 * key as base64 and leaves absent optionals out. Reading checks first that the text is a JSON
 * object, then takes it field by field and throws at the first field that fails, so a caller gets
 * a complete record or none.
 */
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/DecodingFields.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/RawValue.h"
#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double kReferenceDate = 978307200;

// A case of a raw-valued enumeration, from a whole JSON number.
template <class E>
E rawCase(const Json& value, const char* key) {
  if (!value.is_number()) {
    throw DecodingError(Kind::typeMismatch, {key}, "Expected to decode a number but found another type.");
  }
  const double number = value.get<double>();
  // Checked while still a double, because casting a value outside 0-255 to uint8_t is undefined
  // behaviour. 3 and 3.0 both pass, while 3.5, -1 and 256 throw. Writing the test negated turns
  // NaN away as well.
  if (!(number >= 0 && number <= 255 && std::trunc(number) == number)) {
    throw DecodingError(Kind::dataCorrupted, {key}, "Parsed JSON number does not fit.");
  }
  const std::optional<E> found = fromRaw<E>(static_cast<std::uint8_t>(number));
  if (!found) throw DecodingError(Kind::dataCorrupted, {key}, "Cannot initialize from invalid raw value.");
  return *found;
}

}  // namespace

MacPairRecord MacPairRecord::make(Bytes id, platform::SecretBytes key, MirrorDeviceKind kind, Date added,
                                  std::optional<std::string> owner) {
  return MacPairRecord{
      .id = std::move(id),
      .key = std::move(key),
      .kind = kind,
      .added = added,
      .owner = std::move(owner),
      .form = std::nullopt,
      .name = std::nullopt,
  };
}

MacPairRecord::Date MacPairRecord::dateOf(std::chrono::system_clock::time_point time) {
  // Unix time 978307260 gives 60. A moment before 2001 gives a negative date, and fractions of a
  // second are kept.
  return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDate;
}

MacPairRecord::Date MacPairRecord::now() {
  return dateOf(std::chrono::system_clock::now());
}

MirrorPairedDevice MacPairRecord::device() const {
  return MirrorPairedDevice{.id = id, .key = key, .kind = kind, .form = form, .name = name};
}

std::string MacPairRecord::jsonText() const {
  Json json = Json::object();
  json["id"] = platform::base64Encode(id);
  // From here on the text carries the key in readable form, since base64 hides nothing, so the
  // result must be treated as secret like the key itself.
  json["key"] = platform::base64Encode(key.reveal());
  json["kind"] = rawValue(kind);
  json["added"] = added;
  // An absent optional gets no entry at all, not a null, which keeps the text within the form
  // described in the header.
  if (owner) json["owner"] = *owner;
  if (form) json["form"] = rawValue(*form);
  if (name) json["name"] = *name;
  try {
    return json.dump();
  } catch (const Json::type_error&) {
    // nlohmann's text would quote the offending byte; ours quotes nothing.
    throw EncodingError("The pair record holds text that is not valid UTF-8");
  }
}

MacPairRecord MacPairRecord::fromJson(std::string_view jsonText) {
  // Parsed without exceptions: a parse error's text would quote the input.
  const Json json = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  // With exceptions turned off, a discarded value is the only sign of a failed parse, so it is
  // tested before anything else.
  if (json.is_discarded()) throw DecodingError(Kind::dataCorrupted, {}, "The given data was not valid JSON.");
  if (!json.is_object()) {
    throw DecodingError(Kind::typeMismatch, {}, "Expected to decode a dictionary but found another type.");
  }
  MacPairRecord record;
  record.id = base64Field(requiredField(json, "id"), "id");
  record.key = platform::SecretBytes(base64Field(requiredField(json, "key"), "key"));
  record.kind = rawCase<MirrorDeviceKind>(requiredField(json, "kind"), "kind");
  const Json& added = requiredField(json, "added");
  // Integers and reals are both accepted, so 0 reads as well as 0.5. The date's range is not
  // checked.
  if (!added.is_number()) {
    throw DecodingError(Kind::typeMismatch, {"added"}, "Expected to decode a number but found another type.");
  }
  record.added = added.get<double>();
  if (const Json* owner = optionalField(json, "owner")) record.owner = stringField(*owner, {"owner"});
  if (const Json* form = optionalField(json, "form")) record.form = rawCase<MirrorMacForm>(*form, "form");
  if (const Json* name = optionalField(json, "name")) record.name = stringField(*name, {"name"});
  return record;
}

}  // namespace velmoria
