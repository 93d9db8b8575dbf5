#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One TLS pre-shared key and the identity that names it. The identity travels
// as text inside the TLS stack, so it must be 1-256 bytes none of which is 0;
// a connection or listener given another one fails with invalidParameters.
struct NetPreSharedKey {
  Bytes identity;
  Bytes key;

  bool operator==(const NetPreSharedKey&) const = default;
};

}  // namespace velmoria::platform
