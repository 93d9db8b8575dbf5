#pragma once

#include <mutex>
#include <string>

#include <xcb/xcb.h>

namespace velmoria::platform {

// xcb_connect for every X layer of the process. libXau, which xcb_connect
// uses to find the authority file, is not thread-safe, and capture,
// clipboard and input open their connections from threads of their own.
// An empty name means $DISPLAY. Always returns a connection; check it with
// xcb_connection_has_error.
inline xcb_connection_t* connectToX(const std::string& displayName, int* screenNumber = nullptr) {
  static std::mutex connecting;
  const std::lock_guard lock(connecting);
  return xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), screenNumber);
}

}  // namespace velmoria::platform
