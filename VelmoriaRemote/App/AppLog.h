#pragma once

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

// The application frame's log, shared by its files.
inline const platform::Logger& appLog() {
  static const platform::Logger log("app");
  return log;
}

}  // namespace velmoria
