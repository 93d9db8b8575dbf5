#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaPlatform/Net/NetParameters.h"
#include "VelmoriaPlatform/Support/Bytes.h"

// The TLS 1.2 pre-shared-key transport every host-viewer connection uses:
// parameters for listeners and outgoing connections alike, with one key per
// set of session values. Pure construction, callable from any thread.
namespace velmoria::MirrorTransport {

// The two fixed parts of the key derivation's label; every host and viewer
// must use the same ones.
inline constexpr std::string_view labelPrefix = "velmoria mirror/";
inline constexpr std::string_view labelSuffix = "/psk";

// The cipher suites, in order of preference: ECDHE-PSK-CHACHA20-POLY1305, PSK-AES128-GCM-SHA256.
inline constexpr std::uint16_t chachaPolySuite = 0xCCAC;
inline constexpr std::uint16_t aesGcmSuite = 0x00A8;

// labelPrefix, `version` in decimal, labelSuffix (ASCII, no terminator).
Bytes label(std::int64_t version);

// The pre-shared key of one set of values: identity = `session`, key = 32
// bytes of HKDF-SHA256(key material = `key`, salt = `session`, info = label(version)).
platform::NetPreSharedKey preSharedKey(const MirrorSessionValues& values);

// TLS 1.2 over TCP with no-delay, the two cipher suites, and the values' key.
platform::NetParameters parameters(const MirrorSessionValues& values);

// The same with one key per element, in order, so that a listener accepts a
// client offering any of their identities (a client offers the first).
platform::NetParameters parametersForList(const std::vector<MirrorSessionValues>& list);

}  // namespace velmoria::MirrorTransport
