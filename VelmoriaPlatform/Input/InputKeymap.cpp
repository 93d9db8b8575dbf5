#include "VelmoriaPlatform/Input/InputKeymap.h"

#include <cstdlib>
#include <memory>

namespace velmoria::platform {

namespace {

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};

// The other case of a Latin-1 letter, for keys that list only one (the core
// protocol's rule for a missing level 2); 0 when there is none.
std::uint32_t upperOf(std::uint32_t keysym) {
  if (keysym >= 'a' && keysym <= 'z') return keysym - 0x20;
  if (keysym >= 0xe0 && keysym <= 0xfe && keysym != 0xf7) return keysym - 0x20;
  return 0;
}

}  // namespace

InputKeymap::InputKeymap(xcb_connection_t* connection) : connection_(connection) {}

void InputKeymap::load() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  minCode_ = setup->min_keycode;
  maxCode_ = setup->max_keycode;
  perCode_ = 0;
  symbols_.clear();
  const int count = maxCode_ - minCode_ + 1;
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> reply(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, minCode_, static_cast<std::uint8_t>(count)),
      nullptr));
  if (reply) {
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    perCode_ = reply->keysyms_per_keycode;
    if (perCode_ > 0 && length >= count * perCode_) {
      symbols_.assign(symbols, symbols + count * perCode_);
    } else {
      perCode_ = 0;
    }
  }
  loaded_ = true;
}

std::uint32_t InputKeymap::symbolAt(xcb_keycode_t code, int column) const {
  if (code < minCode_ || code > maxCode_ || column >= perCode_) return 0;
  return symbols_[static_cast<std::size_t>(code - minCode_) * static_cast<std::size_t>(perCode_) +
                  static_cast<std::size_t>(column)];
}

bool InputKeymap::isEmpty(xcb_keycode_t code) const {
  for (int column = 0; column < perCode_; ++column) {
    if (symbolAt(code, column) != 0) return false;
  }
  return true;
}

std::optional<InputKeymap::Place> InputKeymap::find(std::uint32_t keysym, bool allowShifted) {
  if (!loaded_) load();
  if (keysym == 0) return std::nullopt;
  for (int code = minCode_; code <= maxCode_; ++code) {
    if (symbolAt(static_cast<xcb_keycode_t>(code), 0) == keysym) {
      return Place{static_cast<xcb_keycode_t>(code), false};
    }
  }
  if (!allowShifted) return std::nullopt;
  for (int code = minCode_; code <= maxCode_; ++code) {
    const auto keycode = static_cast<xcb_keycode_t>(code);
    std::uint32_t shifted = symbolAt(keycode, 1);
    if (shifted == 0) shifted = upperOf(symbolAt(keycode, 0));
    if (shifted == keysym) return Place{keycode, true};
  }
  return std::nullopt;
}

std::optional<xcb_keycode_t> InputKeymap::borrow(std::uint32_t keysym) {
  if (!loaded_) load();
  const auto now = Clock::now();
  for (auto& [code, loan] : loans_) {
    if (loan.keysym == keysym) {
      loan.lastUse = now;
      return code;
    }
  }
  std::optional<xcb_keycode_t> chosen;
  for (int code = maxCode_; code >= minCode_; --code) {
    const auto keycode = static_cast<xcb_keycode_t>(code);
    if (!isBorrowed(keycode) && isEmpty(keycode)) {
      chosen = keycode;
      break;
    }
  }
  if (!chosen) {
    for (const auto& [code, loan] : loans_) {
      if (loan.holds == 0 && (!chosen || loan.lastUse < loans_[*chosen].lastUse)) chosen = code;
    }
  }
  if (!chosen) return std::nullopt;
  bind(*chosen, keysym);
  Loan& loan = loans_[*chosen];
  loan.keysym = keysym;
  loan.lastUse = now;
  return chosen;
}

void InputKeymap::hold(xcb_keycode_t code) {
  auto loan = loans_.find(code);
  if (loan != loans_.end()) ++loan->second.holds;
}

void InputKeymap::unhold(xcb_keycode_t code) {
  auto loan = loans_.find(code);
  if (loan != loans_.end() && loan->second.holds > 0) {
    --loan->second.holds;
    loan->second.lastUse = Clock::now();
  }
}

bool InputKeymap::restoreIdle(Clock::time_point cutoff) {
  for (auto loan = loans_.begin(); loan != loans_.end();) {
    const xcb_keycode_t code = loan->first;
    const bool idle = loan->second.holds == 0 && loan->second.lastUse <= cutoff;
    ++loan;
    if (idle) giveBack(code);
  }
  return !loans_.empty();
}

void InputKeymap::restoreAll() {
  while (!loans_.empty()) giveBack(loans_.begin()->first);
}

void InputKeymap::bind(xcb_keycode_t code, std::uint32_t keysym) {
  // Both levels, so that a held Shift still types the same character.
  const xcb_keysym_t symbols[2] = {keysym, keysym};
  xcb_change_keyboard_mapping(connection_, 1, code, 2, symbols);
  if (perCode_ >= 2) {
    for (int column = 0; column < perCode_; ++column) {
      symbols_[static_cast<std::size_t>(code - minCode_) * static_cast<std::size_t>(perCode_) +
               static_cast<std::size_t>(column)] = column < 2 ? keysym : 0;
    }
  } else {
    loaded_ = false;
  }
}

void InputKeymap::giveBack(xcb_keycode_t code) {
  const std::uint32_t keysym = loans_[code].keysym;
  loans_.erase(code);
  // Another client may have loaded a new keymap meanwhile; a keycode that no
  // longer shows our keysym is theirs now and stays as it is.
  load();
  if (symbolAt(code, 0) != keysym) return;
  const xcb_keysym_t none[2] = {0, 0};
  xcb_change_keyboard_mapping(connection_, 1, code, 2, none);
  loaded_ = false;
}

}  // namespace velmoria::platform
