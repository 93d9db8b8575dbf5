#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "VelmoriaPlatform/Support/Bytes.h"

// The primitives the protocol relies on, over OpenSSL libcrypto: X25519 key
// agreement, HKDF-SHA256, HMAC-SHA256, constant-time comparison and random
// bytes. Every operation either succeeds or throws CryptoError; none falls back
// to a weaker result. Error texts never contain key material.

typedef struct evp_pkey_st EVP_PKEY;

namespace velmoria::platform {

class CryptoError : public std::runtime_error {
 public:
  enum class Kind : std::uint8_t {
    // A peer public key that is not 32 bytes or that the library refuses.
    invalidPublicKey,
    // The agreement failed or gave a degenerate (all-zero) shared secret.
    agreementFailed,
    // The system's random source could not deliver.
    randomUnavailable,
    // Any other library failure, or arguments outside what the primitive allows.
    operationFailed,
  };

  CryptoError(Kind kind, const char* what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

inline constexpr std::size_t kX25519KeySize = 32;
inline constexpr std::size_t kSha256Size = 32;

// An X25519 private key held in memory only; move-only, freed (and wiped by the
// library) when it goes.
class X25519PrivateKey {
 public:
  // A fresh key from the system's random source.
  static X25519PrivateKey generate();
  // A key from its 32 raw bytes (RFC 7748 scalar); throws operationFailed otherwise.
  static X25519PrivateKey fromRawRepresentation(ByteView raw);

  X25519PrivateKey(X25519PrivateKey&&) noexcept = default;
  X25519PrivateKey& operator=(X25519PrivateKey&&) noexcept = default;
  ~X25519PrivateKey();

  // The 32-byte raw public key (little-endian u-coordinate).
  Bytes publicKey() const;

  // X25519(this key, peer). Throws invalidPublicKey for a peer key that is not
  // 32 bytes, agreementFailed when the result is all zero (a small-order peer
  // point) or the library refuses.
  Bytes sharedSecret(ByteView peerPublicKey) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit X25519PrivateKey(EVP_PKEY* key) : key_(key) {}
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// HKDF with SHA-256 (RFC 5869). An empty salt means a salt of zeros; length may
// be at most 255 * 32, else operationFailed.
Bytes hkdfSha256(ByteView salt, ByteView inputKeyingMaterial, ByteView info, std::size_t length);

// HMAC-SHA256 (RFC 2104): 32 bytes.
Bytes hmacSha256(ByteView key, ByteView data);

// True when both hold the same bytes. The time taken depends on the lengths
// only, never on where the contents differ.
bool constantTimeEqual(ByteView a, ByteView b);

// `count` bytes from the system's cryptographically secure random source;
// throws randomUnavailable when the source fails.
Bytes randomBytes(std::size_t count);

// Overwrites the bytes with zeros in a way the compiler keeps.
void wipe(Bytes& bytes);

}  // namespace velmoria::platform
