#pragma once

// A window of the test's own on an X display that records the input it
// receives, with keysyms looked up when each key event arrives. Header-only,
// so that the x11 tests of the platform layer and of the host share it.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace velmoria::testsupport {

class InputTestWindow {
 public:
  struct Event {
    std::uint8_t type = 0;    // XCB_KEY_PRESS, XCB_BUTTON_PRESS, XCB_MOTION_NOTIFY, ...
    std::uint8_t detail = 0;  // keycode or button
    int x = 0;                // within the window (which sits at the root's origin)
    int y = 0;
    std::uint16_t state = 0;   // modifier and button mask at the event
    std::uint32_t keysym = 0;  // key events: the keysym the keymap gave then
  };

  // Opens `display` and shows a focused window covering (0, 0, width, height).
  InputTestWindow(const std::string& display, int width, int height) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    symbols_ = xcb_key_symbols_alloc(connection_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel, 1,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    waitFor([&] { return mapped_; }, std::chrono::seconds(5));
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
  }

  ~InputTestWindow() {
    if (symbols_) xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
  }

  InputTestWindow(const InputTestWindow&) = delete;
  InputTestWindow& operator=(const InputTestWindow&) = delete;

  bool ready() const { return !xcb_connection_has_error(connection_) && mapped_; }
  xcb_connection_t* connection() const { return connection_; }

  // Reads events until `done` holds or `timeout` passes; returns `done()`.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Reads events for `duration`, whatever arrives.
  void collectFor(std::chrono::milliseconds duration) {
    waitFor([] { return false; }, duration);
  }

  // Reads what has arrived by now: a round trip first, so that everything the
  // server sent before it is in.
  void sync() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    pump();
  }

  const std::vector<Event>& events() const { return events_; }
  void clear() { events_.clear(); }

  std::vector<Event> eventsOfType(std::uint8_t type) const {
    std::vector<Event> found;
    for (const Event& event : events_) {
      if (event.type == type) found.push_back(event);
    }
    return found;
  }

 private:
  void pump() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      record(event);
      free(event);
    }
  }

  void record(xcb_generic_event_t* generic) {
    const std::uint8_t type = generic->response_type & 0x7f;
    Event event;
    event.type = type;
    switch (type) {
      case XCB_MAP_NOTIFY:
        mapped_ = true;
        return;
      case XCB_MAPPING_NOTIFY:
        // Read the whole keymap again at the next key: a partial refresh
        // does not cope with keys of a different width.
        xcb_key_symbols_free(symbols_);
        symbols_ = xcb_key_symbols_alloc(connection_);
        return;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(generic);
        event.detail = key->detail;
        event.state = key->state;
        event.x = key->event_x;
        event.y = key->event_y;
        // Level 2 with Shift; Caps Lock makes a letter upper case, as Xlib does.
        const bool shift = (key->state & XCB_MOD_MASK_SHIFT) != 0;
        std::uint32_t keysym = xcb_key_symbols_get_keysym(symbols_, key->detail, shift ? 1 : 0);
        if (keysym == 0 && shift) keysym = xcb_key_symbols_get_keysym(symbols_, key->detail, 0);
        if ((key->state & XCB_MOD_MASK_LOCK) != 0 && keysym >= 'a' && keysym <= 'z') keysym -= 0x20;
        event.keysym = keysym;
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* button = reinterpret_cast<xcb_button_press_event_t*>(generic);
        event.detail = button->detail;
        event.state = button->state;
        event.x = button->event_x;
        event.y = button->event_y;
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(generic);
        event.state = motion->state;
        event.x = motion->event_x;
        event.y = motion->event_y;
        break;
      }
      default:
        return;
    }
    events_.push_back(event);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t window_ = 0;
  bool mapped_ = false;
  std::vector<Event> events_;
};

}  // namespace velmoria::testsupport
