#pragma once

#include <xcb/xcb.h>

#include <string>

namespace velmoria::hosttest {

// A window of the test's own on an X server (the desktop's XWayland) that
// holds the keyboard focus, as the program's own window does while its user
// works in it. The compositor links X's CLIPBOARD with the Wayland one only
// while an X window has the focus. Closed with the object.
class FocusedXWindow {
 public:
  explicit FocusedXWindow(const std::string& display);
  ~FocusedXWindow();
  FocusedXWindow(const FocusedXWindow&) = delete;
  FocusedXWindow& operator=(const FocusedXWindow&) = delete;

  // Waits until the X server gives it the focus.
  bool waitForFocus() const;

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = XCB_NONE;
};

}  // namespace velmoria::hosttest
