/*
 * Opens the X connection and checks it before an InputDisplay is built, so an existing object
 * started with a working connection and a screen.
 */
#include "VelmoriaPlatform/Input/InputDisplay.h"

#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::platform {

std::unique_ptr<InputDisplay> InputDisplay::open(const std::string& display) {
  const std::string shown = display.empty() ? std::string("$DISPLAY") : display;
  const XServerConnection made = connectToXServer(display);
  xcb_connection_t* connection = made.connection;
  if (xcb_connection_has_error(connection) != 0) {
    // No InputDisplay owns the connection yet, so each failure path must disconnect it before
    // throwing; xcb needs that even for a failed connection.
    xcb_disconnect(connection);
    throw InputError(InputError::Kind::noDisplay, "cannot open display " + shown);
  }
  xcb_screen_t* screen = made.screen();
  if (screen == nullptr) {
    xcb_disconnect(connection);
    throw InputError(InputError::Kind::noDisplay, "display " + shown + " has no screen");
  }
  return std::unique_ptr<InputDisplay>(new InputDisplay(connection, screen));
}

InputDisplay::~InputDisplay() {
  xcb_disconnect(connection_);
}

}  // namespace velmoria::platform
