#include "VelmoriaPlatform/Input/InputPoster.h"

#include <xcb/xtest.h>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Input/MacKeySymbols.h"
#include "VelmoriaPlatform/Input/Utf8Scalars.h"
#include "VelmoriaPlatform/Input/XTestKeyboard.h"
#include "VelmoriaPlatform/Input/XkbHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmoria::platform {

namespace {

constexpr std::uint32_t capsLockKeysym = 0xffe5;
constexpr std::uint32_t shiftKeysym = 0xffe1;

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

std::int16_t rootCoordinate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

}  // namespace

std::shared_ptr<InputPoster> InputPoster::open(Options options, std::string* whyNot) {
  auto x = InputDisplay::open(options.display, whyNot);
  if (!x) return nullptr;
  xcb_connection_t* c = x->get();
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    if (whyNot) *whyNot = "the display has no XTEST extension";
    return nullptr;
  }
  if (!XTestKeyboard::useXkb(c)) {
    if (whyNot) *whyNot = "the display has no XKB extension";
    return nullptr;
  }
  const auto device = XTestKeyboard::findDevice(c);
  if (!device) {
    if (whyNot) *whyNot = "the display has no XTest keyboard device";
    return nullptr;
  }
  XTestKeyboard::stopRepeat(c, *device);
  return std::shared_ptr<InputPoster>(new InputPoster(std::move(x), *device, std::move(options)));
}

std::shared_ptr<InputPoster> InputPoster::shared() {
  static std::mutex mutex;
  // Never destroyed: its queue must not be torn down while the process exits.
  static auto* poster = new std::shared_ptr<InputPoster>();
  std::lock_guard lock(mutex);
  if (!*poster || (*poster)->broken()) *poster = open(Options{});
  return *poster;
}

InputPoster::InputPoster(std::unique_ptr<InputDisplay> x, std::uint16_t xtestDevice, Options options)
    : x_(std::move(x)),
      xtestDevice_(xtestDevice),
      options_(std::move(options)),
      keymap_(x_->get()),
      wheel_(options_.pixelsPerWheelStep),
      restoreQueue_(DispatchQueue::create("velmoria.input.keymap")) {}

InputPoster::~InputPoster() {
  if (pendingRestore_) pendingRestore_->cancel();
  // Let go of whatever is still down, then give the keymap back.
  for (const auto& [macCode, key] : held_) fakeKey(key.code, false);
  keymap_.restoreAll();
  xcb_flush(x_->get());
}

bool InputPoster::broken() const {
  std::lock_guard lock(mutex_);
  return x_->broken();
}

void InputPoster::moveTo(double x, double y) {
  std::lock_guard lock(mutex_);
  xcb_test_fake_input(x_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_->root(), rootCoordinate(x),
                      rootCoordinate(y), 0);
  xcb_flush(x_->get());
}

void InputPoster::button(InputButton button, bool down) {
  std::lock_guard lock(mutex_);
  xcb_test_fake_input(x_->get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(x_->get());
}

void InputPoster::scroll(double dx, double dy, bool newGesture) {
  std::lock_guard lock(mutex_);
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
  pumpEvents();
  const auto held = held_.find(macKeyCode);
  if (!down) {
    if (held == held_.end()) return false;
    fakeKey(held->second.code, false);
    if (held->second.borrowed) {
      keymap_.unhold(held->second.code);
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
  const auto keysyms = keysymsForMacKeyCode(macKeyCode);
  if (keysyms.empty()) return false;
  HeldKey key;
  std::optional<InputKeymap::Place> place;
  for (const std::uint32_t keysym : keysyms) {
    if ((place = keymap_.find(keysym, false))) break;
  }
  if (place) {
    key.code = place->code;
  } else {
    const auto borrowed = keymap_.borrow(keysyms.front());
    if (!borrowed) return false;
    key = HeldKey{*borrowed, true};
    keymap_.hold(*borrowed);
  }
  fakeKey(key.code, true);
  held_[macKeyCode] = key;
  xcb_flush(x_->get());
  return true;
}

void InputPoster::text(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  pumpEvents();
  xcb_connection_t* c = x_->get();
  std::unique_ptr<xcb_xkb_get_state_reply_t, FreeDeleter> state(
      xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
  const bool shiftDown = state && ((state->baseMods | state->latchedMods) & XCB_MOD_MASK_SHIFT) != 0;
  // Caps Lock would change the case of the letters: unlock it for the text.
  std::optional<xcb_keycode_t> capsLock;
  if (state && (state->lockedMods & XCB_MOD_MASK_LOCK) != 0) {
    if (const auto place = keymap_.find(capsLockKeysym, false)) capsLock = place->code;
  }
  if (capsLock) tap(*capsLock);
  bool borrowed = false;
  forEachScalar(utf8, [&](char32_t scalar) {
    if (const auto keysym = keysymForCharacter(scalar)) borrowed |= typeKeysym(*keysym, shiftDown);
  });
  if (capsLock) tap(*capsLock);
  if (borrowed) scheduleRestore();
  xcb_flush(c);
}

// Types one keysym; true when it needed a lent keycode.
bool InputPoster::typeKeysym(std::uint32_t keysym, bool shiftDown) {
  const auto place = keymap_.find(keysym, true);
  if (place && place->shifted == shiftDown) {
    tap(place->code);
    return false;
  }
  if (place && place->shifted) {
    const auto shift = keymap_.find(shiftKeysym, false);
    if (shift) {
      fakeKey(shift->code, true);
      tap(place->code);
      fakeKey(shift->code, false);
      return false;
    }
  }
  // Missing, or level 1 while Shift is held: a lent keycode gives the keysym
  // at both levels.
  const auto code = keymap_.borrow(keysym);
  if (!code) return false;
  tap(*code);
  return true;
}

KeyRepeatSettings InputPoster::keyRepeat() {
  std::lock_guard lock(mutex_);
  std::unique_ptr<xcb_xkb_get_controls_reply_t, FreeDeleter> reply(xcb_xkb_get_controls_reply(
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
  pumpEvents();
  // Keys still held keep their keycode.
  keymap_.restoreIdle(InputKeymap::Clock::time_point::max());
  xcb_flush(x_->get());
}

// Reads what the server sent: the keymap changes of any client.
void InputPoster::pumpEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
      keymap_.invalidate();
    }
    std::free(event);
  }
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
  if (pendingRestore_) return;
  std::weak_ptr<InputPoster> weak = weak_from_this();
  pendingRestore_ = restoreQueue_->after(options_.restoreDelay, [weak] {
    if (const auto self = weak.lock()) self->restoreIdle();
  });
}

void InputPoster::restoreIdle() {
  std::lock_guard lock(mutex_);
  pendingRestore_.reset();
  pumpEvents();
  const bool remaining = keymap_.restoreIdle(InputKeymap::Clock::now() - options_.restoreDelay);
  xcb_flush(x_->get());
  if (remaining) scheduleRestore();
}

}  // namespace velmoria::platform
