#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// What one receive brought: some bytes (possibly none), and whether the peer
// has closed the stream so that nothing more will come.
struct NetReceived {
  Bytes content;
  bool isComplete = false;

  bool operator==(const NetReceived&) const = default;
};

}  // namespace velmoria::platform
