#pragma once

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

// The log of the host's pair store and paired-device list.
inline const platform::Logger& pairsLog() {
  static const platform::Logger log("mirror.host.pairs");
  return log;
}

}  // namespace velmoria
