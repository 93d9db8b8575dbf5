#pragma once

// A window of the test's own on an X display that records the input it
// receives, with keysyms looked up when each key event is read, as an XKB
// client does: in the event's group and modifiers, with the keymap read
// again (lazily, at the next key) after any client changed it. Header-only,
// so that the x11 tests of the platform layer and of the host share it.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Input/XkbHeader.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"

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
    connection_ = platform::connectToXServer(display).connection;
    if (xcb_connection_has_error(connection_)) return;
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, &xkbEvent_, nullptr)) {
      return;
    }
    xkbDevice_ = xkb_x11_get_core_keyboard_device_id(connection_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const xcb_xkb_select_events_details_t details{};
    xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(xkbDevice_), events, 0, events,
                              0xffff, 0xffff, &details);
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
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
    xcb_disconnect(connection_);
  }

  InputTestWindow(const InputTestWindow&) = delete;
  InputTestWindow& operator=(const InputTestWindow&) = delete;

  bool ready() const { return !xcb_connection_has_error(connection_) && mapped_ && context_ != nullptr; }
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

  // Reads events for `spell`: true when no event beyond the `count`-th has
  // arrived by its end, false as soon as one does. For what must not happen:
  // the spell only decides how surely a fault shows.
  bool staysAt(std::size_t count, std::chrono::milliseconds spell) {
    const bool more = waitFor([&] { return events_.size() > count; }, spell);
    if (!more) sync();
    return events_.size() <= count;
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

  // The keysym of `code` with the modifiers and group of an event's state
  // (XKB clients get the group in bits 13 and 14).
  std::uint32_t keysymOf(xcb_keycode_t code, std::uint16_t state) {
    if (keymap_ == nullptr) {
      keymap_ =
          xkb_x11_keymap_new_from_device(context_, connection_, xkbDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
      if (keymap_ == nullptr) return 0;
    }
    xkb_state* keyboard = xkb_state_new(keymap_);
    xkb_state_update_mask(keyboard, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    const std::uint32_t keysym = xkb_state_key_get_one_sym(keyboard, code);
    xkb_state_unref(keyboard);
    return keysym;
  }

  void record(xcb_generic_event_t* generic) {
    const std::uint8_t type = generic->response_type & 0x7f;
    Event event;
    event.type = type;
    if (type == XCB_MAPPING_NOTIFY || (xkbEvent_ != 0 && type == xkbEvent_)) {
      xkb_keymap_unref(keymap_);
      keymap_ = nullptr;
      return;
    }
    switch (type) {
      case XCB_MAP_NOTIFY:
        mapped_ = true;
        return;
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(generic);
        event.detail = key->detail;
        event.state = key->state;
        event.x = key->event_x;
        event.y = key->event_y;
        event.keysym = keysymOf(key->detail, key->state);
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
  std::uint8_t xkbEvent_ = 0;
  std::int32_t xkbDevice_ = -1;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xcb_window_t window_ = 0;
  bool mapped_ = false;
  std::vector<Event> events_;
};

}  // namespace velmoria::testsupport
