#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"

#include <openssl/crypto.h>

namespace velmoria::platform {

// The local static makes the library call once; later calls return the first answer.
bool setUpOpenSslForTheProcess() {
  static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  return done;
}

}  // namespace velmoria::platform
