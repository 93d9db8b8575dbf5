#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Everything a viewer needs to reach one host and authenticate for one
// invitation. `key` is secret: these values are never logged, and no error
// raised while reading or writing them quotes their content.
struct MirrorSessionValues {
  std::int64_t version = 1;
  platform::SecretBytes key;  // 32 bytes from which the TLS pre-shared key is derived
  Bytes session;              // 16 bytes: the pre-shared-key identity and the derivation's salt
  std::uint16_t port = 0;
  std::vector<std::string> addresses;
  std::optional<std::string> name;
  std::optional<Bytes> mac;  // the host's 16-byte identifier, in pairing invitations

  // Fresh values: version 1, a random 32-byte key, 16 random non-zero session
  // bytes, the name (invalid UTF-8 replaced by U+FFFD) cut to 255 bytes at a
  // character boundary, no mac.
  static MirrorSessionValues make(std::uint16_t port, std::vector<std::string> addresses,
                                  std::optional<std::string> name);

  // The values a paired connection's pre-shared key is made from: version 1,
  // the pair key as key, the pair identifier as session (the PSK identity).
  // Port 1 and the one address "-" only make them usable; nothing dials them.
  static MirrorSessionValues ofPair(const platform::SecretBytes& key, const Bytes& id);

  // Version 1, a 32-byte key, a 16-byte session, a port, at least one address
  // and no mac or a 16-byte one.
  bool isUsable() const;

  // Compact JSON with sorted keys, byte strings as padded standard base64,
  // absent optionals left out. Throws EncodingError for text that is not UTF-8.
  std::string jsonText() const;
  // Standard base64 (padded) of jsonText().
  std::string base64Text() const;

  // Values from JSON, accepted only when usable; throws DecodingError.
  static MirrorSessionValues fromJson(std::string_view json);
  // Values from base64Text(); throws DecodingError.
  static MirrorSessionValues fromBase64Text(std::string_view text);

  bool operator==(const MirrorSessionValues&) const = default;
};

// The JSON form alone, without the usability check. from_json throws
// DecodingError (never nlohmann's exceptions); to_json throws nothing.
void to_json(nlohmann::json& json, const MirrorSessionValues& values);
void from_json(const nlohmann::json& json, MirrorSessionValues& values);

}  // namespace velmoria
