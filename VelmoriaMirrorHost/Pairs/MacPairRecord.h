#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// A paired device as the host stores it, one keychain item each. `key` is
// secret: a record is never logged, and no error about it quotes its content.
//
// JSON form: one compact object with "id" and "key" (padded standard base64),
// "kind" (1 iPhone, 2 iPad, 3 mac), "added" (seconds since 2001-01-01
// 00:00:00 UTC, a real), and "owner", "form" (1-5) and "name" only when
// present. Reading takes the keys in any order, ignores other keys, and reads
// a missing or null optional as absent.
struct MacPairRecord {
  // Seconds since 2001-01-01 00:00:00 UTC.
  using Date = double;

  Bytes id;  // 16 bytes
  platform::SecretBytes key;
  MirrorDeviceKind kind = MirrorDeviceKind::mac;
  Date added = 0;
  std::optional<std::string> owner;
  std::optional<MirrorMacForm> form;
  std::optional<std::string> name;

  // A record with form and name absent.
  static MacPairRecord make(Bytes id, platform::SecretBytes key, MirrorDeviceKind kind, Date added,
                            std::optional<std::string> owner);

  // The date of a point in time, and now.
  static Date dateOf(std::chrono::system_clock::time_point time);
  static Date now();

  // The device the controller is given: id, key, kind, form and name.
  MirrorPairedDevice device() const;

  // Throws EncodingError for text that is not UTF-8.
  std::string jsonText() const;
  // Throws DecodingError: not JSON, a required key missing or null, a value
  // of the wrong type, bytes that are not base64, or a kind or form that no
  // case has.
  static MacPairRecord fromJson(std::string_view json);

  bool operator==(const MacPairRecord&) const = default;
};

}  // namespace velmoria
