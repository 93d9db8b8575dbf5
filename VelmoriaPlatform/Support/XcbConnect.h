#pragma once

#include <mutex>
#include <string>

#include <xcb/xcb.h>

namespace velmoria::platform {

// A new connection to an X server and the number of its default screen.
struct XServerConnection {
  xcb_connection_t* connection = nullptr;
  int screenNumber = 0;

  // The default screen, or null when the server does not list it. Only for
  // a connection without error.
  xcb_screen_t* screen() const {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data : nullptr;
  }
};

// xcb_connect for every X layer of the process. libXau, which xcb_connect
// uses to find the authority file, is not thread-safe, and capture,
// clipboard and input open their connections from threads of their own.
// An empty name means $DISPLAY. Always gives a connection; check it with
// xcb_connection_has_error.
inline XServerConnection connectToXServer(const std::string& displayName) {
  static std::mutex connecting;
  const std::lock_guard lock(connecting);
  XServerConnection result;
  result.connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &result.screenNumber);
  return result;
}

}  // namespace velmoria::platform
