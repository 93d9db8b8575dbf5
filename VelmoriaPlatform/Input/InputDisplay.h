#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace velmoria::platform {

// The input layer's connection to an X display, closed when the object goes
// away.
class InputDisplay {
 public:
  // Connects to `display` (":N"), or to $DISPLAY when it is empty. Throws
  // InputError (noDisplay) when the display cannot be opened.
  static std::unique_ptr<InputDisplay> open(const std::string& display);
  ~InputDisplay();
  InputDisplay(const InputDisplay&) = delete;
  InputDisplay& operator=(const InputDisplay&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  // True once the connection has failed (the server went away, a protocol
  // error of xcb itself); every later request is then ignored by xcb.
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

 private:
  InputDisplay(xcb_connection_t* connection, xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {}

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace velmoria::platform
