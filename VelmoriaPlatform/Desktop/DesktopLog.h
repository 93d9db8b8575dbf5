#pragma once

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

// The desktop layer's log, shared by its files.
inline const Logger& desktopLog() {
  static const Logger log("desktop");
  return log;
}

}  // namespace velmoria::platform
