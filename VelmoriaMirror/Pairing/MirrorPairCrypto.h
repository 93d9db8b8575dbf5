#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "VelmoriaMirror/Device/MirrorPairProof.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The cryptography of pairing: the pair key agreed over an invitation
// connection, the channel binding of a TLS connection, the proof a paired
// viewer sends and its check, and identifiers whose bytes are never zero.
// Stateless; every operation may run on any thread.
namespace MirrorPairCrypto {

// Protocol constants: every host and viewer must use exactly these bytes.
inline constexpr std::string_view pairKeyLabel = "velmoria mirror pair key";  // 24 bytes
inline constexpr std::string_view exporterLabel = "velmoria mirror bind";     // 20 bytes
inline constexpr std::size_t bindingSize = 32;

// Reads keying material from the TLS session of one connection (RFC 5705):
// given a label and a length it returns that many exported bytes, computed
// with NO context value (OpenSSL: SSL_export_keying_material with
// use_context = 0), or none when the connection has no established TLS
// session or the export fails. For a network connection:
//   [&connection](std::string_view label, std::size_t length) {
//     return connection.exportKeyingMaterial(label, length);
//   }
// The binding only ever asks for exporterLabel and 32 bytes.
using KeyingMaterialExporter =
    std::function<std::optional<Bytes>(std::string_view label, std::size_t length)>;

// What a pair key is derived from besides the own private key.
struct PairKeyInput {
  ByteView peerPublicKey;  // 32 bytes
  ByteView salt;           // the connection's channel binding
  ByteView info;           // the pair identifier
};

// HKDF-SHA256 over X25519(own, peer) with the given salt and info =
// pairKeyLabel followed by `info`: 32 bytes. Throws platform::CryptoError when
// the peer key is not 32 bytes or the agreement fails.
platform::SecretBytes pairKey(const platform::X25519PrivateKey& own, const PairKeyInput& input);

// The 32 bytes exported under exporterLabel from a connection's TLS session;
// none when there is no exporter, the export fails or gives another length.
// This one entry point serves both an established TLS session and a
// connection: the caller passes the export of whichever it holds.
std::optional<Bytes> channelBinding(const KeyingMaterialExporter& exportKeyingMaterial);

// HMAC-SHA256 keyed with the pair key over binding then attempt: 32 bytes.
Bytes proof(ByteView pairKey, ByteView binding, ByteView attempt);

// True only for a well-formed proof, a 32-byte key and a 32-byte binding whose
// HMAC equals the proof value, compared in constant time. Every fault is false.
bool verify(const MirrorPairProof& proof, ByteView pairKey, ByteView binding);

// `count` random bytes, each uniform over 1-255. Throws platform::CryptoError
// when the system's random source fails.
Bytes randomBytes(std::size_t count);

}  // namespace MirrorPairCrypto
}  // namespace velmoria
