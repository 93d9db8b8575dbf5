#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Dial/MirrorEndpoint.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// A computer this viewer has paired with: the pair identifier and key agreed
// in the handshake, the host's identifier, and where it was last reachable.
// `key` is secret: the record is never logged, and no error raised while
// reading or writing it quotes its content.
struct MirrorDevicePair {
  static constexpr std::size_t idSize = 16;
  static constexpr std::size_t keySize = 32;
  static constexpr std::size_t macSize = 16;

  // The DNS-SD service a paired host's pair listener advertises, and the
  // domain viewers look for it in.
  static constexpr std::string_view serviceType = "_velmoria-remote._tcp";
  static constexpr std::string_view serviceDomain = "local.";

  Bytes id;                   // 16 bytes, chosen by the host in its offer
  platform::SecretBytes key;  // 32 bytes, the pair key
  Bytes mac;                  // 16 bytes, the host's identifier; also names its service
  MirrorMacAddresses addresses;
  std::optional<std::string> owner;  // kept for the viewer's store; the handshake leaves it out
  std::optional<MirrorMacForm> form;

  // A pair from the handshake's four fields, owner and form absent.
  static MirrorDevicePair make(Bytes id, platform::SecretBytes key, Bytes mac, MirrorMacAddresses addresses);

  // The service name of a host: its identifier as lowercase hexadecimal,
  // two digits per byte.
  static std::string serviceName(ByteView mac);

  // What to dial, in order: the host's service, then, unless the stored port
  // is 0, every stored address at that port.
  std::vector<MirrorEndpoint> endpoints() const;

  // The values the paired connection's pre-shared key is made from
  // (MirrorSessionValues::ofPair).
  MirrorSessionValues sessionValues() const;

  // Compact JSON with sorted keys, byte strings as padded standard base64,
  // absent optionals left out. Throws EncodingError for text that is not UTF-8.
  std::string jsonText() const;
  // A stored record; throws DecodingError, also for identifiers that are not
  // 16 bytes or a key that is not 32.
  static MirrorDevicePair fromJson(std::string_view json);

  bool operator==(const MirrorDevicePair&) const = default;
};

// The JSON form: "id", "key", "mac" (base64) and "addresses" are required,
// "owner" and "form" (1-5) may be missing or null, unknown keys are ignored.
// from_json throws DecodingError (never nlohmann's exceptions) and checks the
// byte lengths; to_json throws nothing.
void to_json(nlohmann::json& json, const MirrorDevicePair& pair);
void from_json(const nlohmann::json& json, MirrorDevicePair& pair);

}  // namespace velmoria
