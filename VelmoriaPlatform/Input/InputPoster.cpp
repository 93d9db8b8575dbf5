#include "VelmoriaPlatform/Input/InputPoster.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Input/MacKeyPositions.h"
#include "VelmoriaPlatform/Input/MacKeySymbols.h"
#include "VelmoriaPlatform/Input/XkbHeader.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/Utf8.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace velmoria::platform {

namespace {

const Logger& logger() {
  static const Logger instance("input");
  return instance;
}

std::int16_t rootCoordinate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// A round trip: when it returns, the server has handled every request sent
// before it and handed out the events they caused.
void sync(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace

struct InputPoster::Parts {
  std::unique_ptr<InputDisplay> x;
  std::uint16_t xtestDevice = 0;
  std::optional<XTestKeyboard::PerKeyRepeat> savedRepeat;
  std::uint8_t xkbEventBase = 0;
  std::int32_t coreKeyboard = 0;
  Options options;
};

std::shared_ptr<InputPoster> InputPoster::open(Options options) {
  auto x = InputDisplay::open(options.display);
  xcb_connection_t* c = x->get();
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    throw InputError(InputError::Kind::noXTest, "the display has no XTEST extension");
  }
  std::uint8_t xkbEventBase = 0;
  if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase,
                                  nullptr) == 0) {
    throw InputError(InputError::Kind::noXkb, "the display has no XKB extension");
  }
  const std::int32_t coreKeyboard = xkb_x11_get_core_keyboard_device_id(c);
  if (coreKeyboard < 0) throw InputError(InputError::Kind::noXkb, "the display has no XKB core keyboard");
  const auto device = XTestKeyboard::findDevice(c);
  if (!device)
    throw InputError(InputError::Kind::noXTestKeyboard, "the display has no XTest keyboard device");

  // Keymap changes, whoever makes them, are read again before the next key.
  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const xcb_xkb_select_events_details_t details{};
  xcb_xkb_select_events_aux(c, static_cast<xcb_xkb_device_spec_t>(coreKeyboard), events, 0, events, 0xffff,
                            0xffff, &details);

  const auto savedRepeat = XTestKeyboard::perKeyRepeat(c, *device);
  XTestKeyboard::stopRepeat(c, *device);
  auto poster = std::shared_ptr<InputPoster>(new InputPoster(
      Parts{std::move(x), *device, savedRepeat, xkbEventBase, coreKeyboard, std::move(options)}));
  std::lock_guard lock(poster->mutex_);
  if (!poster->keymap_.loaded())
    throw InputError(InputError::Kind::noXkb, "the display's keymap cannot be read");
  return poster;
}

InputPoster::InputPoster(Parts parts)
    : x_(std::move(parts.x)),
      xtestDevice_(parts.xtestDevice),
      savedRepeat_(parts.savedRepeat),
      xkbEventBase_(parts.xkbEventBase),
      options_(std::move(parts.options)),
      keymap_(x_->get(), parts.coreKeyboard),
      loans_(x_->get(), options_.rebindDelay),
      wheel_(options_.pixelsPerWheelStep),
      restoreQueue_(DispatchQueue::create("velmoria.input.keymap")) {}

InputPoster::~InputPoster() {
  shutdown();
}

void InputPoster::shutdown() {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    shutDown_ = true;
    if (pendingRestore_) pendingRestore_->cancel();
    pendingRestore_.reset();
    // Let go of whatever is still down, then give back the keymap and the
    // server's repeat of XTest keys.
    for (const auto& [macCode, key] : held_) fakeKey(key.code, false);
    held_.clear();
    loans_.restoreAll();
    keymap_.invalidate();
    if (savedRepeat_ && !XTestKeyboard::setPerKeyRepeat(x_->get(), xtestDevice_, *savedRepeat_)) {
      logger().warning("the XTest keyboard's key repeat could not be restored");
    }
    xcb_flush(x_->get());
    queue = std::move(restoreQueue_);
  }
  // Outside the lock: a restore running on the queue waits for it, and the
  // release waits for that restore.
  queue.reset();
}

bool InputPoster::broken() const {
  std::lock_guard lock(mutex_);
  return x_->broken();
}

void InputPoster::moveTo(double x, double y) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  xcb_test_fake_input(x_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_->root(), rootCoordinate(x),
                      rootCoordinate(y), 0);
  xcb_flush(x_->get());
}

void InputPoster::button(InputButton button, bool down) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  xcb_test_fake_input(x_->get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(x_->get());
}

void InputPoster::scroll(double dx, double dy, bool newGesture) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  if (newGesture) wheel_.reset();
  const WheelAccumulator::Steps steps = wheel_.add(dx, dy);
  // X's wheel buttons: 4 up, 5 down, 6 left, 7 right.
  const auto click = [&](std::uint8_t wheelButton, int count) {
    for (int index = 0; index < count; ++index) {
      xcb_test_fake_input(x_->get(), XCB_BUTTON_PRESS, wheelButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(x_->get(), XCB_BUTTON_RELEASE, wheelButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
  };
  click(steps.vertical > 0 ? 4 : 5, std::abs(steps.vertical));
  click(steps.horizontal > 0 ? 6 : 7, std::abs(steps.horizontal));
  xcb_flush(x_->get());
}

bool InputPoster::key(std::uint16_t macKeyCode, bool down) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return false;
  pumpEvents();
  const auto held = held_.find(macKeyCode);
  if (!down) {
    if (held == held_.end()) return false;
    fakeKey(held->second.code, false);
    if (held->second.borrowed) {
      loans_.unhold(held->second.code, KeycodeLoans::Clock::now());
      scheduleRestore();
    }
    held_.erase(held);
    xcb_flush(x_->get());
    return true;
  }
  if (held != held_.end()) {
    // The server drops a press of a key that is already down; its own
    // repeat shows as a release and a press, and so does this one.
    fakeKey(held->second.code, false);
    fakeKey(held->second.code, true);
    xcb_flush(x_->get());
    return true;
  }
  keepRepeatOff();
  const auto key = keyFor(macKeyCode);
  if (!key) return false;
  if (key->borrowed) loans_.hold(key->code);
  fakeKey(key->code, true);
  held_[macKeyCode] = *key;
  xcb_flush(x_->get());
  return true;
}

// The key for a macOS key code: the key at its position when the keymap has
// one there, else a key giving one of its keysyms at the first level of the
// active group, else a lent keycode.
std::optional<InputPoster::HeldKey> InputPoster::keyFor(std::uint16_t macKeyCode) {
  if (const auto code = keymap_.keyNamed(xkbKeyNameForMacKeyCode(macKeyCode));
      code && !loans_.isLent(*code)) {
    return HeldKey{*code, false};
  }
  const auto keysyms = keysymsForMacKeyCode(macKeyCode);
  if (keysyms.empty()) return std::nullopt;
  const InputKeymap::State state = readState();
  const auto skip = [&](xcb_keycode_t code) { return loans_.isLent(code); };
  for (const std::uint32_t keysym : keysyms) {
    const auto stroke = keymap_.strokeFor(keysym, state, skip);
    if (stroke && stroke->modifiers.empty()) return HeldKey{stroke->code, false};
  }
  const auto borrowed = borrow(keysyms.front());
  if (!borrowed) return std::nullopt;
  return HeldKey{*borrowed, true};
}

void InputPoster::text(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  pumpEvents();
  InputKeymap::State state = readState();
  // Caps Lock would change the case of the letters: unlock it for the text.
  std::optional<xcb_keycode_t> capsLock;
  if ((state.lockedMods & XCB_MOD_MASK_LOCK) != 0) {
    const auto stroke = keymap_.strokeFor(XKB_KEY_Caps_Lock, state, [](xcb_keycode_t) { return false; });
    if (stroke && stroke->modifiers.empty()) capsLock = stroke->code;
  }
  if (capsLock) {
    tap(*capsLock);
    state.lockedMods &= static_cast<std::uint8_t>(~XCB_MOD_MASK_LOCK);
  }
  bool borrowed = false;
  forEachScalar(utf8, [&](char32_t scalar) {
    if (const auto keysym = keysymForCharacter(scalar)) borrowed |= typeKeysym(*keysym, state);
  });
  if (capsLock) tap(*capsLock);
  if (borrowed) scheduleRestore();
  xcb_flush(x_->get());
}

// Types one keysym; true when it needed a lent keycode.
bool InputPoster::typeKeysym(std::uint32_t keysym, const InputKeymap::State& state) {
  const auto stroke =
      keymap_.strokeFor(keysym, state, [&](xcb_keycode_t code) { return loans_.isLent(code); });
  if (stroke) {
    for (const xcb_keycode_t modifier : stroke->modifiers) fakeKey(modifier, true);
    tap(stroke->code);
    for (auto modifier = stroke->modifiers.rbegin(); modifier != stroke->modifiers.rend(); ++modifier) {
      fakeKey(*modifier, false);
    }
    return false;
  }
  const auto code = borrow(keysym);
  if (!code) return false;
  tap(*code);
  return true;
}

// A lent keycode for `keysym`, waiting for one to come free when all are
// lent; none when every lent keycode is held.
std::optional<xcb_keycode_t> InputPoster::borrow(std::uint32_t keysym) {
  const std::vector<xcb_keycode_t> spare = keymap_.spareKeycodes();
  while (true) {
    const auto borrowed = loans_.borrow(keysym, spare, KeycodeLoans::Clock::now());
    if (const auto* code = std::get_if<xcb_keycode_t>(&borrowed)) return *code;
    if (const auto* wait = std::get_if<KeycodeLoans::Wait>(&borrowed)) {
      xcb_flush(x_->get());
      sync(x_->get());
      loans_.synced();
      std::this_thread::sleep_until(wait->until);
      continue;
    }
    logger().warning("no spare keycode is free for a missing keysym; it is left out");
    return std::nullopt;
  }
}

KeyRepeatSettings InputPoster::keyRepeat() {
  std::lock_guard lock(mutex_);
  const auto reply = xReply(xcb_xkb_get_controls_reply(
      x_->get(), xcb_xkb_get_controls(x_->get(), XCB_XKB_ID_USE_CORE_KBD), nullptr));
  KeyRepeatSettings settings;
  if (reply) {
    settings.delay = std::chrono::milliseconds(reply->repeatDelay);
    settings.interval = std::chrono::milliseconds(reply->repeatInterval);
    settings.enabled = (reply->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) != 0;
  }
  return settings;
}

bool InputPoster::serverRepeatsXTestKeys() {
  std::lock_guard lock(mutex_);
  return XTestKeyboard::repeats(x_->get(), xtestDevice_);
}

void InputPoster::restoreKeymap() {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  pumpEvents();
  // Keys still held keep their keycode.
  loans_.restoreIdle(KeycodeLoans::Clock::time_point::max());
  // Our copy of the keymap still shows the given-back keysyms.
  keymap_.invalidate();
  xcb_flush(x_->get());
}

// Reads what the server sent: the keymap changes of any client. A keymap
// loaded by another client may have taken back keycodes we lent.
void InputPoster::pumpEvents() {
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
    const std::uint8_t type = event->response_type & 0x7f;
    changed |= type == XCB_MAPPING_NOTIFY || type == xkbEventBase_;
    std::free(event);
  }
  if (!changed) return;
  keymap_.invalidate();
  loans_.forgetOverwritten([&](xcb_keycode_t code) { return keymap_.keysymAt(code); });
}

// The keyboard's modifiers, groups and held keys now. The round trip also
// counts as the sync after every lent key typed so far.
InputKeymap::State InputPoster::readState() {
  xcb_connection_t* c = x_->get();
  const auto stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
  const auto keysCookie = xcb_query_keymap(c);
  const auto reply = xReply(xcb_xkb_get_state_reply(c, stateCookie, nullptr));
  const auto keys = xReply(xcb_query_keymap_reply(c, keysCookie, nullptr));
  loans_.synced();
  InputKeymap::State state;
  if (reply) {
    state.baseMods = reply->baseMods;
    state.latchedMods = reply->latchedMods;
    state.lockedMods = reply->lockedMods;
    state.baseGroup = reply->baseGroup;
    state.latchedGroup = reply->latchedGroup;
    state.lockedGroup = reply->lockedGroup;
  }
  if (keys) std::copy(std::begin(keys->keys), std::end(keys->keys), state.keysDown.begin());
  return state;
}

// Another client (the desktop's keyboard settings, "xset") may have brought
// the repeat back; one round trip per new key press is cheap at typing rates.
void InputPoster::keepRepeatOff() {
  if (XTestKeyboard::repeats(x_->get(), xtestDevice_)) XTestKeyboard::stopRepeat(x_->get(), xtestDevice_);
}

void InputPoster::fakeKey(xcb_keycode_t code, bool down) {
  xcb_test_fake_input(x_->get(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                      0, 0);
}

void InputPoster::tap(xcb_keycode_t code) {
  fakeKey(code, true);
  fakeKey(code, false);
}

void InputPoster::scheduleRestore() {
  if (pendingRestore_ || !restoreQueue_) return;
  std::weak_ptr<InputPoster> weak = weak_from_this();
  pendingRestore_ = restoreQueue_->after(options_.restoreDelay, [weak] {
    if (const auto self = weak.lock()) self->restoreIdle();
  });
}

void InputPoster::restoreIdle() {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  pendingRestore_.reset();
  pumpEvents();
  const bool remaining = loans_.restoreIdle(KeycodeLoans::Clock::now() - options_.restoreDelay);
  keymap_.invalidate();
  xcb_flush(x_->get());
  if (remaining) scheduleRestore();
}

}  // namespace velmoria::platform
