/*
 * Wraps OpenSSL key objects for X25519: a private key is generated or loaded, gives its public
 * half, and is combined with a peer's raw key into a shared secret. Each failure maps to a
 * CryptoError kind that tells a bad peer key from a failed agreement. The wipe() that the other
 * primitives use on their failure paths is defined here as well.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

namespace velmoria::platform {
namespace {

struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, KeyFree>;

}  // namespace

void X25519PrivateKey::Free::operator()(EVP_PKEY* key) const {
  EVP_PKEY_free(key);
}

X25519PrivateKey::~X25519PrivateKey() = default;

X25519PrivateKey X25519PrivateKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  if (key == nullptr) throw CryptoError(CryptoError::Kind::operationFailed, "X25519 key generation failed");
  // From here the returned object owns the key and frees it through Free.
  return X25519PrivateKey(key);
}

X25519PrivateKey X25519PrivateKey::fromRawRepresentation(ByteView raw) {
  if (raw.size() != kX25519KeySize) {
    throw CryptoError(CryptoError::Kind::operationFailed, "X25519 private key must be 32 bytes");
  }
  // The library makes its own copy of the scalar, so the caller still has to wipe raw.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size());
  if (key == nullptr) throw CryptoError(CryptoError::Kind::operationFailed, "X25519 private key refused");
  return X25519PrivateKey(key);
}

Bytes X25519PrivateKey::publicKey() const {
  Bytes raw(kX25519KeySize);
  // length goes in as the buffer's capacity and comes back as the bytes written, hence the second
  // check.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) != 1 || length != kX25519KeySize) {
    throw CryptoError(CryptoError::Kind::operationFailed, "X25519 public key unavailable");
  }
  return raw;
}

Bytes X25519PrivateKey::sharedSecret(ByteView peerPublicKey) const {
  if (peerPublicKey.size() != kX25519KeySize) {
    throw CryptoError(CryptoError::Kind::invalidPublicKey, "X25519 public key must be 32 bytes");
  }
  // A peer key of the right length can still be refused here; both cases report invalidPublicKey,
  // so callers see one kind for an unusable peer key.
  const PublicKey peer(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
  if (!peer) throw CryptoError(CryptoError::Kind::invalidPublicKey, "X25519 public key refused");

  const Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
  // The order matters: the context is initialised for derivation before it accepts a peer, and a
  // null context stops the chain before either call.
  if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
      EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1) {
    throw CryptoError(CryptoError::Kind::agreementFailed, "X25519 agreement could not start");
  }
  Bytes secret(kX25519KeySize);
  std::size_t length = secret.size();
  // The library refuses an all-zero result itself; the check below keeps that
  // guarantee whatever the library version does.
  if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1 || length != kX25519KeySize ||
      std::all_of(secret.begin(), secret.end(), [](std::uint8_t byte) { return byte == 0; })) {
    // The buffer may already hold derived bytes when a check fails, so it is wiped before the
    // throw releases it.
    wipe(secret);
    throw CryptoError(CryptoError::Kind::agreementFailed, "X25519 agreement failed");
  }
  return secret;
}

// Zeroes the contents but keeps the size, unlike SecretBytes::clear(), which also gives up the
// buffer.
void wipe(Bytes& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace velmoria::platform
