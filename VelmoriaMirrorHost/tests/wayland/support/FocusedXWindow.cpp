/*
 * Opens an own connection to an X server, maps a small window there and polls the server until
 * that window has the input focus. The constructor reports no failure: after a connection error
 * window_ stays XCB_NONE, so waitForFocus() returns false at once and the destructor has only the
 * connection to close.
 */
#include "FocusedXWindow.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::hosttest {

FocusedXWindow::FocusedXWindow(const std::string& display) {
  const platform::XServerConnection made = platform::connectToXServer(display);
  connection_ = made.connection;
  if (xcb_connection_has_error(connection_) != 0) return;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  // Steps to the screen the connection names: number 0 keeps the first root, number 1 steps once.
  for (int i = 0; i < made.screenNumber; ++i) xcb_screen_next(&screens);
  window_ = xcb_generate_id(connection_);
  // Painted (a background), so that XWayland shows it and the compositor maps and focuses it.
  const std::uint32_t background[] = {screens.data->white_pixel};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, XCB_CW_BACK_PIXEL, background);
  xcb_map_window(connection_, window_);
  // xcb buffers requests; the flush sends them now, not only with the first focus query.
  xcb_flush(connection_);
}

FocusedXWindow::~FocusedXWindow() {
  if (window_ != XCB_NONE) xcb_destroy_window(connection_, window_);
  xcb_disconnect(connection_);
}

bool FocusedXWindow::waitForFocus() const {
  if (window_ == XCB_NONE) return false;
  return testsupport::waitUntil(
      [&] {
        // Each poll is a round trip to the server. The reply is null on an error, and is the
        // caller's to free.
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
        return focus && focus->focus == window_;
      },
      std::chrono::seconds(10));
}

}  // namespace velmoria::hosttest
