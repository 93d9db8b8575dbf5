#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velmoria::platform {

// The server's core keymap as the input layer types with it: where a keysym
// sits (level 1 or 2 of the first group), and spare keycodes (no keysym at
// all) that lend themselves to a keysym the keymap lacks for as long as it
// is typed or held. Not thread-safe: InputPoster guards it.
class InputKeymap {
 public:
  using Clock = std::chrono::steady_clock;

  struct Place {
    xcb_keycode_t code = 0;
    bool shifted = false;  // level 2: typed with Shift
  };

  explicit InputKeymap(xcb_connection_t* connection);
  InputKeymap(const InputKeymap&) = delete;
  InputKeymap& operator=(const InputKeymap&) = delete;

  // Some client changed the keymap: read it again before the next lookup.
  void invalidate() { loaded_ = false; }

  // The key that gives `keysym` at level 1, or at level 2 when
  // `allowShifted`; level 1 wins, then the lowest keycode.
  std::optional<Place> find(std::uint32_t keysym, bool allowShifted);

  // A keycode that gives `keysym` at both levels: one already lent to it, or
  // a spare one bound to it now (taking back the least recently used loan
  // that is not held). None when every spare keycode is held.
  std::optional<xcb_keycode_t> borrow(std::uint32_t keysym);
  // A lent keycode that is held down is never taken back; holds nest.
  void hold(xcb_keycode_t code);
  void unhold(xcb_keycode_t code);
  bool isBorrowed(xcb_keycode_t code) const { return loans_.count(code) != 0; }

  // Gives back the loans not held and not used since `cutoff`, restoring
  // their keycodes to no keysym. True when loans remain.
  bool restoreIdle(Clock::time_point cutoff);
  void restoreAll();

 private:
  struct Loan {
    std::uint32_t keysym = 0;
    Clock::time_point lastUse{};
    int holds = 0;
  };

  void load();
  std::uint32_t symbolAt(xcb_keycode_t code, int column) const;
  bool isEmpty(xcb_keycode_t code) const;
  void bind(xcb_keycode_t code, std::uint32_t keysym);
  void giveBack(xcb_keycode_t code);

  xcb_connection_t* connection_;
  bool loaded_ = false;
  xcb_keycode_t minCode_ = 8;
  xcb_keycode_t maxCode_ = 8;
  int perCode_ = 0;
  std::vector<std::uint32_t> symbols_;  // (code - minCode_) * perCode_ + column
  std::map<xcb_keycode_t, Loan> loans_;
};

}  // namespace velmoria::platform
