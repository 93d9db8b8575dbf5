/*
 * Computes a 32-byte tag in the library's init, update, final order, over a context made from the
 * fetched HMAC algorithm. A failure at any step ends in a CryptoError, never in a partial tag.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

namespace velmoria::platform {
namespace {

struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

Bytes hmacSha256(ByteView key, ByteView data) {
  const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  const std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  if (!context) throw CryptoError(CryptoError::Kind::operationFailed, "HMAC unavailable");

  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is a valid HMAC key; the library still wants a pointer.
  static const unsigned char emptyKey = 0;
  // Only the pointer is substituted: key.size() is still 0, so the placeholder byte does not
  // become part of the key.
  const unsigned char* keyBytes = key.empty() ? &emptyKey : key.data();
  Bytes output(kSha256Size);
  std::size_t length = 0;
  // The || chain stops at the first failure, so no step runs on a context the previous one left
  // unready. length is compared last because the final call is what writes it.
  if (EVP_MAC_init(context.get(), keyBytes, key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), data.data(), data.size()) != 1 ||
      EVP_MAC_final(context.get(), output.data(), &length, output.size()) != 1 || length != kSha256Size) {
    wipe(output);
    throw CryptoError(CryptoError::Kind::operationFailed, "HMAC failed");
  }
  return output;
}

}  // namespace velmoria::platform
