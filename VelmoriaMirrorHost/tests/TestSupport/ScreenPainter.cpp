/*
 * Opens an xcb connection, maps one window and draws solid rectangles in it through a single
 * graphics context. If the connection fails, the constructor returns early with `ready_` still
 * false, so check `ready()` before filling. Each fill ends in a round trip, without which a
 * capture could run before the drawing.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::hosttest {

ScreenPainter::ScreenPainter(const std::string& display, int x, int y, int width, int height)
    : width_(width), height_(height) {
  connection_ = platform::connectToXServer(display).connection;
  if (xcb_connection_has_error(connection_)) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  // The order has to follow the mask bits, lowest first: background pixel, then override-redirect,
  // which keeps a window manager from placing or framing the window.
  const std::uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, window_, 0, nullptr);
  xcb_map_window(connection_, window_);
  sync();
  // Asked again because the connection can break during the set-up; a request the server rejects
  // doesn't show here.
  ready_ = !xcb_connection_has_error(connection_);
}

ScreenPainter::~ScreenPainter() {
  // The server frees the window and graphics context when their connection closes.
  xcb_disconnect(connection_);
}

void ScreenPainter::fill(int x, int y, int width, int height, Colour colour) {
  // Packed as 0xRRGGBB, so red 255, green 128, blue 0 becomes 0xFF8000; this relies on a root
  // visual laid out that way.
  const std::uint32_t pixel =
      (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
  xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
  const xcb_rectangle_t rectangle{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
  sync();
}

void ScreenPainter::fillAll(Colour colour) {
  fill(0, 0, width_, height_, colour);
}

void ScreenPainter::sync() {
  // A round trip: everything before it has been done by the server.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace velmoria::hosttest
