/*
 * Derives key bytes by fetching OpenSSL's HKDF, describing the inputs in a parameter array and
 * running one derive call. Both library handles sit in unique_ptrs, so the throwing paths free
 * them too. An output buffer is wiped before a failed derivation is reported.
 */
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

namespace velmoria::platform {
namespace {

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// The library wants a non-null pointer even for an empty octet string.
void* octets(ByteView bytes) {
  static unsigned char empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

}  // namespace

Bytes hkdfSha256(ByteView salt, ByteView inputKeyingMaterial, ByteView info, std::size_t length) {
  // The upper limit is 255 * 32 = 8160 bytes; 8161 is refused, and so is a length of zero.
  if (length == 0 || length > 255 * kSha256Size) {
    throw CryptoError(CryptoError::Kind::operationFailed, "HKDF length out of range");
  }
  const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!context) throw CryptoError(CryptoError::Kind::operationFailed, "HKDF unavailable");

  char digest[] = "SHA256";
  // The array holds pointers, not copies: digest and the three inputs must stay alive until the
  // derive call below returns. The 0 after digest lets the library measure the string itself.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(inputKeyingMaterial),
                                        inputKeyingMaterial.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes output(length);
  if (EVP_KDF_derive(context.get(), output.data(), output.size(), params) != 1) {
    wipe(output);
    throw CryptoError(CryptoError::Kind::operationFailed, "HKDF failed");
  }
  return output;
}

}  // namespace velmoria::platform
