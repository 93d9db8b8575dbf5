#pragma once

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

// The power layer's log, shared by its files.
inline const Logger& powerLog() {
  static const Logger log("power");
  return log;
}

}  // namespace velmoria::platform
