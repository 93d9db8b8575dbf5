/*
 * Gives a test its own X server with one window over the whole screen, to draw known colours on
 * and to record the input that reaches it. A desk is handed out only once its window is mapped,
 * has been given the focus and the keymap is read. Rectangles are kept in a list so that they can
 * be drawn again after an exposure. Input waits in the connection's queue until poll moves it into
 * the records, so poll has to run before they are read.
 */
#include "VelmoriaMirrorViewer/Qt/tests/live/support/HostDesk.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "VelmoriaPlatform/Support/XcbConnect.h"

namespace velmoria::livetest {

// whyNot must point to a string, because failures here write through it.
std::unique_ptr<HostDesk> HostDesk::start(int width, int height,
                                          std::initializer_list<std::string_view> monitors,
                                          std::string* whyNot) {
  auto xvfb = testsupport::XvfbServer::start(width, height, whyNot);
  if (!xvfb) return nullptr;
  for (std::string_view monitor : monitors) {
    const std::string command = "xrandr --setmonitor " + std::string(monitor) + " >/dev/null";
    if (xvfb->run(command) != 0) {
      *whyNot = "the monitor layout failed: " + command;
      return nullptr;
    }
  }
  std::unique_ptr<HostDesk> desk(new HostDesk(std::move(xvfb), width, height));
  if (!desk->open()) {
    *whyNot = "the test's window did not come up on " + desk->display();
    return nullptr;
  }
  return desk;
}

HostDesk::HostDesk(std::unique_ptr<testsupport::XvfbServer> xvfb, int width, int height)
    : xvfb_(std::move(xvfb)), width_(width), height_(height) {}

HostDesk::~HostDesk() {
  // Runs before the members are destroyed, so the connection closes while xvfb_ still exists.
  if (connection_) xcb_disconnect(connection_);
}

bool HostDesk::open() {
  connection_ = platform::connectToXServer(display()).connection;
  if (xcb_connection_has_error(connection_)) return false;
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  root_ = screen->root;

  window_ = xcb_generate_id(connection_);
  // The values must stand in the order of their mask bits: back pixel, override-redirect, event
  // mask. Override-redirect keeps a window manager from moving or resizing the window, and lets it
  // be mapped at once; X refuses the focus to a window that is not viewable.
  const std::uint32_t values[] = {screen->black_pixel, 1,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                      XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                                      XCB_EVENT_MASK_BUTTON_RELEASE};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0,
                    static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  gc_ = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc_, window_, 0, nullptr);
  xcb_map_window(connection_, window_);
  sync();
  // Keys the host posts go to the focus window.
  xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);

  minKeycode_ = setup->min_keycode;
  // Both ends count, so codes 8 to 255 make 248. X key codes start at 8 or above, which keeps the
  // count within a byte.
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
  if (!mapping) return false;
  keysymsPerKeycode_ = mapping->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
  std::free(mapping);
  sync();
  return !xcb_connection_has_error(connection_);
}

void HostDesk::fill(const QRect& rect, Colour colour) {
  fills_.emplace_back(rect, colour);
  paint();
}

void HostDesk::paint() {
  for (const auto& [rect, colour] : fills_) {
    // Packed as 0xRRGGBB: 220, 40, 40 becomes 0xDC2828.
    const std::uint32_t pixel =
        (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rectangle{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                                    static_cast<std::uint16_t>(rect.width()),
                                    static_cast<std::uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &rectangle);
  }
  sync();
}

// Reads the root window, so the result is what the screen shows, not only what was drawn here. A
// failed request gives a null image.
QImage HostDesk::grab(const QRect& rect) const {
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x()),
                    static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
                    static_cast<std::uint16_t>(rect.height()), ~0u),
      nullptr);
  if (!reply) return {};
  // Depth 24 comes as 32-bit pixels, blue first, rows without padding.
  const QImage image(xcb_get_image_data(reply), rect.width(), rect.height(), qsizetype{rect.width()} * 4,
                     QImage::Format_RGB32);
  // The first image only borrows the reply's memory, so the pixels are copied before it is freed.
  QImage copy = image.copy();
  std::free(reply);
  return copy;
}

void HostDesk::poll() {
  bool exposed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit marks events sent by another client; without the mask those would match no case.
    switch (event->response_type & 0x7F) {
      case XCB_EXPOSE:
        exposed = true;
        break;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // The state is the one before the event, so Shift's own press counts as unshifted and the
        // letter after it as shifted.
        const bool shifted = (key->state & XCB_MOD_MASK_SHIFT) != 0;
        keys_.push_back(
            {key->detail, keysymOf(key->detail, shifted), (event->response_type & 0x7F) == XCB_KEY_PRESS});
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        // Positions are relative to the window, which sits at the root's origin, so they are
        // screen positions too.
        clicks_.push_back({button->event_x, button->event_y, button->detail,
                           (event->response_type & 0x7F) == XCB_BUTTON_PRESS});
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  // Once after the queue is empty, so several exposures cost one repaint.
  if (exposed) paint();
}

std::uint32_t HostDesk::keysymOf(std::uint8_t keycode, bool shifted) const {
  if (keycode < minKeycode_ || keysymsPerKeycode_ == 0) return 0;
  // The table is flat. With a lowest code of 8 and 7 keysyms per code, code 24 starts at 16 * 7 =
  // 112 and its shifted keysym is at 113.
  const std::size_t base = static_cast<std::size_t>(keycode - minKeycode_) * keysymsPerKeycode_;
  if (base >= keysyms_.size()) return 0;
  if (shifted && keysymsPerKeycode_ > 1 && keysyms_[base + 1] != 0) return keysyms_[base + 1];
  return keysyms_[base];
}

std::string HostDesk::typedText() const {
  std::string text;
  for (const Key& key : keys_) {
    // Keysyms from 0x20 to 0x7E equal their ASCII codes. Shift, Return and the like lie above that
    // range and add nothing, and releases are skipped so that a letter counts once.
    if (key.down && key.keysym >= 0x20 && key.keysym <= 0x7E) text.push_back(static_cast<char>(key.keysym));
  }
  return text;
}

void HostDesk::sync() const {
  // A round trip: everything before it has been done by the server.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace velmoria::livetest
