#pragma once

#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One TLS pre-shared key and the identity that names it. The identity travels
// as text inside the TLS stack, so it must be 1-256 bytes none of which is 0;
// a connection or listener given another one fails with invalidParameters.
// The identity is public (it crosses the wire in the clear); the key is not.
struct NetPreSharedKey {
  Bytes identity;
  SecretBytes key;

  bool operator==(const NetPreSharedKey&) const = default;
};

}  // namespace velmoria::platform
