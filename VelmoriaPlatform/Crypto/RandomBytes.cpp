/*
 * Fills a buffer from OpenSSL's generator piece by piece, wiping what was already drawn if a later
 * piece fails.
 */
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

namespace velmoria::platform {

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  std::size_t filled = 0;
  // RAND_bytes takes an int count; draw large requests in pieces.
  while (filled < count) {
    // With a 32-bit int, 3,000,000,000 bytes take two draws: 2,147,483,647, then 852,516,353.
    const std::size_t piece = std::min<std::size_t>(count - filled, INT_MAX);
    if (RAND_bytes(bytes.data() + filled, static_cast<int>(piece)) != 1) {
      wipe(bytes);
      throw CryptoError(CryptoError::Kind::randomUnavailable, "random source failed");
    }
    filled += piece;
  }
  return bytes;
}

}  // namespace velmoria::platform
