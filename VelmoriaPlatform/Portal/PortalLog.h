/*
 * Gives the portal code one shared logger, created on first use.
 */
#pragma once

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

inline const Logger& portalLog() {
  static const Logger logger("portal");
  return logger;
}

}  // namespace velmoria::platform
