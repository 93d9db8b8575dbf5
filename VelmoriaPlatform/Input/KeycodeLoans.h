#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace velmoria::platform {

// Spare keycodes (keycodes with no keysym) lent to keysyms the keymap lacks,
// for as long as they are typed or held. A loan binds its keysym at both
// levels, so a held Shift types the same character.
//
// Clients look a keycode's keysym up when they handle its event, often
// lazily, after reading the keymap again: a keycode bound to another keysym
// before they got there would type the wrong character. So a loan is bound
// anew only once its key is up, a round trip has passed since its last use
// (the server has handed the events out) and `rebindDelay` has gone by.
// Not thread-safe: InputPoster guards it.
class KeycodeLoans {
 public:
  using Clock = std::chrono::steady_clock;

  // The answer of borrow(): the keycode now giving the keysym; or the time
  // at which a loan may be bound anew, after a round trip (synced()); or
  // nothing, when every lent keycode is held.
  struct Wait {
    Clock::time_point until;
  };
  struct Exhausted {};
  using Borrowed = std::variant<xcb_keycode_t, Wait, Exhausted>;

  KeycodeLoans(xcb_connection_t* connection, Clock::duration rebindDelay);

  // The keycode lent to `keysym`, if any; counts as a use.
  std::optional<xcb_keycode_t> lent(std::uint32_t keysym, Clock::time_point now);
  bool isLent(xcb_keycode_t code) const { return loans_.count(code) != 0; }

  // A keycode for `keysym`: one already lent to it, a spare one of `spare`
  // (the keymap's keycodes without keysym, best first) bound now, or the
  // least recently used loan that may be bound anew.
  Borrowed borrow(std::uint32_t keysym, const std::vector<xcb_keycode_t>& spare, Clock::time_point now);

  // A lent keycode that is held down is never bound anew; holds nest.
  void hold(xcb_keycode_t code);
  void unhold(xcb_keycode_t code, Clock::time_point now);
  // A round trip has completed after every use so far.
  void synced();

  // Forgets the loans whose keycode no longer gives their keysym: another
  // client loaded a keymap of its own, and the keycode is not ours any more.
  void forgetOverwritten(const std::function<std::uint32_t(xcb_keycode_t)>& keysymAt);

  // Gives back the loans not held and not used since `cutoff`, restoring
  // their keycodes to no keysym. True when loans remain.
  bool restoreIdle(Clock::time_point cutoff);
  void restoreAll();

 private:
  struct Loan {
    std::uint32_t keysym = 0;
    Clock::time_point lastUse{};
    int holds = 0;
    bool synced = false;
  };

  void bind(xcb_keycode_t code, std::uint32_t keysym);
  void giveBack(xcb_keycode_t code);

  xcb_connection_t* connection_;
  Clock::duration rebindDelay_;
  std::map<xcb_keycode_t, Loan> loans_;
};

}  // namespace velmoria::platform
