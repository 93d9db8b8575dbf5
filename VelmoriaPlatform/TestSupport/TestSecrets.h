#pragma once

// Key material in tests: made from plain bytes, and read back as plain bytes
// where a test compares or changes it.

#include <utility>

#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::testsupport {

inline platform::SecretBytes secret(Bytes bytes) {
  return platform::SecretBytes(std::move(bytes));
}

inline Bytes revealed(const platform::SecretBytes& secret) {
  return Bytes(secret.reveal().begin(), secret.reveal().end());
}

}  // namespace velmoria::testsupport
