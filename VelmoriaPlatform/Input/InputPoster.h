#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Input/InputButton.h"
#include "VelmoriaPlatform/Input/InputDisplay.h"
#include "VelmoriaPlatform/Input/InputKeymap.h"
#include "VelmoriaPlatform/Input/InputPosting.h"
#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"
#include "VelmoriaPlatform/Input/KeycodeLoans.h"
#include "VelmoriaPlatform/Input/WheelAccumulator.h"
#include "VelmoriaPlatform/Input/XTestKeyboard.h"

namespace velmoria::platform {

class DispatchQueue;
class DispatchWorkItem;

// Posts pointer, button, wheel, key and text input to one X display through
// XTest, as if a local user did it.
//
// Keys come as macOS virtual key codes, which name positions: each is
// pressed on the key with the same XKB key name (MacKeyPositions), so the
// host's own layout decides the character, as with a local keyboard. Only
// a code whose position the keymap lacks (and F13–F20) is typed by its
// keysym (MacKeySymbols). Text is typed character by character with the
// keys of the active XKB group, Shift and the third-level shift held where
// a character's level needs them. A keysym the keymap lacks is lent a spare
// keycode while it is typed or held (KeycodeLoans); the keycode is restored
// once it has been idle for `restoreDelay`.
//
// On opening it stops the server's own repeat for keys held through XTest
// (the host repeats keys itself) and keeps it stopped: when another client
// brought it back, the next key press switches it off again. The server's
// repeat of every other keyboard is left alone. shutdown() puts back what
// the poster changed: it releases held keys, gives back lent keycodes and
// restores the XTest keyboard's repeat bits.
//
// Thread-safe; calls are served one at a time. Requests that fail on the
// server are dropped: input is best effort, like the platform's event posting.
class InputPoster : public InputPosting, public std::enable_shared_from_this<InputPoster> {
 public:
  struct Options {
    std::string display;  // ":N"; empty for $DISPLAY
    std::chrono::milliseconds restoreDelay{1000};
    // The least time between two uses of one spare keycode for different
    // keysyms (KeycodeLoans): time for clients to read the first.
    std::chrono::milliseconds rebindDelay{100};
    // About one wheel notch of the viewer, which sends a notch as 10 pixels.
    double pixelsPerWheelStep = 10;
  };

  // Opens the display. Throws InputError when it cannot be opened or lacks
  // XTest, XKB or the XTest keyboard.
  static std::shared_ptr<InputPoster> open(Options options);

  // Runs shutdown().
  ~InputPoster() override;
  InputPoster(const InputPoster&) = delete;
  InputPoster& operator=(const InputPoster&) = delete;

  // Releases every key still held, gives back every lent keycode, restores
  // the XTest keyboard's per-key repeat bits as they were at opening and
  // stops the keymap timer. Later calls post nothing. Safe to call twice.
  void shutdown();

  bool broken() const;

  // Moves the pointer to (x, y) on the root window, rounded to whole pixels.
  void moveTo(double x, double y) override;
  void button(InputButton button, bool down) override;
  // Scrolls by pixel distances (positive dy up, positive dx left) as wheel
  // clicks; the part short of a whole click is carried to the next call
  // unless `newGesture` drops it first.
  void scroll(double dx, double dy, bool newGesture) override;
  // Presses or releases the key of a macOS key code. A press of a key that
  // is already down is a repeat, posted as X's own repeat is: a release and
  // a press. False when the code has no key here, (release) the key is not
  // down, or the poster was shut down.
  bool key(std::uint16_t macKeyCode, bool down) override;
  // Types `utf8` character by character, independent of Caps Lock and of a
  // held Shift. Invalid UTF-8 and control characters other than line feed,
  // carriage return and tab are skipped.
  void text(std::string_view utf8) override;

  // The user's key-repeat delay and interval as XKB reports them for the
  // core keyboard.
  KeyRepeatSettings keyRepeat();
  // Whether the server would repeat a key held through XTest right now.
  bool serverRepeatsXTestKeys();
  // Gives back every lent keycode that is not held, now.
  void restoreKeymap();

 private:
  struct Parts;
  explicit InputPoster(Parts parts);

  struct HeldKey {
    xcb_keycode_t code = 0;
    bool borrowed = false;
  };

  void pumpEvents();
  InputKeymap::State readState();
  void keepRepeatOff();
  void fakeKey(xcb_keycode_t code, bool down);
  void tap(xcb_keycode_t code);
  std::optional<xcb_keycode_t> borrow(std::uint32_t keysym);
  std::optional<HeldKey> keyFor(std::uint16_t macKeyCode);
  bool typeKeysym(std::uint32_t keysym, const InputKeymap::State& state);
  void scheduleRestore();
  void restoreIdle();

  mutable std::mutex mutex_;
  std::unique_ptr<InputDisplay> x_;
  const std::uint16_t xtestDevice_;
  const std::optional<XTestKeyboard::PerKeyRepeat> savedRepeat_;
  const std::uint8_t xkbEventBase_;
  const Options options_;
  InputKeymap keymap_;
  KeycodeLoans loans_;
  WheelAccumulator wheel_;
  std::map<std::uint16_t, HeldKey> held_;  // by macOS key code
  std::shared_ptr<DispatchQueue> restoreQueue_;
  std::shared_ptr<DispatchWorkItem> pendingRestore_;
  bool shutDown_ = false;
};

}  // namespace velmoria::platform
