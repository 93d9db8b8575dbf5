#include "VelmoriaPlatform/Input/InputDisplay.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::platform {

std::unique_ptr<InputDisplay> InputDisplay::open(const std::string& display, std::string* whyNot) {
  int screenNumber = 0;
  xcb_connection_t* connection = connectToX(display, &screenNumber);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    if (whyNot) *whyNot = "cannot open display " + (display.empty() ? std::string("$DISPLAY") : display);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int index = 0; index < screenNumber && screens.rem > 0; ++index) xcb_screen_next(&screens);
  if (screens.rem == 0 || screens.data == nullptr) {
    xcb_disconnect(connection);
    if (whyNot) *whyNot = "display has no screen";
    return nullptr;
  }
  return std::unique_ptr<InputDisplay>(new InputDisplay(connection, screens.data));
}

InputDisplay::~InputDisplay() {
  xcb_disconnect(connection_);
}

}  // namespace velmoria::platform
