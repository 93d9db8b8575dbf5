/*
 * Lends spare keycodes to keysyms by rewriting the server's keyboard mapping. The map of loans is
 * the shared record: borrow() adds or replaces entries, hold() and unhold() count presses, and
 * restoring removes what is idle. Lending or releasing a keycode clears its synced flag, which
 * synced() sets again, so the caller must report a completed round trip before a keycode can
 * change keysym.
 */
#include "VelmoriaPlatform/Input/KeycodeLoans.h"

#include <algorithm>

#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

KeycodeLoans::KeycodeLoans(xcb_connection_t* connection, Clock::duration rebindDelay)
    : connection_(connection), rebindDelay_(rebindDelay) {}

std::optional<xcb_keycode_t> KeycodeLoans::lent(std::uint32_t keysym, Clock::time_point now) {
  for (auto& [code, loan] : loans_) {
    if (loan.keysym != keysym) continue;
    loan.lastUse = now;
    loan.synced = false;
    return code;
  }
  return std::nullopt;
}

KeycodeLoans::Borrowed KeycodeLoans::borrow(std::uint32_t keysym, const std::vector<xcb_keycode_t>& spare,
                                            Clock::time_point now) {
  if (const auto code = lent(keysym, now)) return *code;
  const auto free =
      std::find_if(spare.begin(), spare.end(), [&](xcb_keycode_t code) { return !isLent(code); });
  std::optional<xcb_keycode_t> chosen;
  if (free != spare.end()) {
    chosen = *free;
  } else {
    // The least recently used loan that is up; it may be bound anew once
    // clients have had time to read its last use.
    std::optional<xcb_keycode_t> oldest;
    for (const auto& [code, loan] : loans_) {
      // Strict comparison keeps the lowest keycode when two loans were last used at the same
      // moment.
      if (loan.holds == 0 && (!oldest || loan.lastUse < loans_[*oldest].lastUse)) oldest = code;
    }
    if (!oldest) return Exhausted{};
    const Loan& loan = loans_[*oldest];
    const auto ready = loan.lastUse + rebindDelay_;
    // Both conditions must hold. With a delay of 100 ms and a last use at 0, a call at 40 gets
    // Wait{100}; a call at 120 with no synced() in between gets Wait{100} too, a time already
    // past, so sleeping alone is not enough.
    if (!loan.synced || now < ready) return Wait{ready};
    chosen = oldest;
  }
  bind(*chosen, keysym);
  Loan& loan = loans_[*chosen];
  // The new loan starts with no holds, so a caller that keeps the key down must call hold() before
  // the next borrow() could pick it.
  loan = Loan{keysym, now, 0, false};
  return *chosen;
}

void KeycodeLoans::hold(xcb_keycode_t code) {
  const auto loan = loans_.find(code);
  if (loan != loans_.end()) ++loan->second.holds;
}

void KeycodeLoans::unhold(xcb_keycode_t code, Clock::time_point now) {
  const auto loan = loans_.find(code);
  // A loan dropped by forgetOverwritten() while its key was down ends here without effect.
  if (loan == loans_.end() || loan->second.holds == 0) return;
  --loan->second.holds;
  // The release counts as a use as well, since clients look up the keysym for that event too.
  loan->second.lastUse = now;
  loan->second.synced = false;
}

void KeycodeLoans::synced() {
  for (auto& [code, loan] : loans_) loan.synced = true;
}

void KeycodeLoans::forgetOverwritten(const std::function<std::uint32_t(xcb_keycode_t)>& keysymAt) {
  std::erase_if(loans_, [&](const auto& entry) { return keysymAt(entry.first) != entry.second.keysym; });
}

bool KeycodeLoans::restoreIdle(Clock::time_point cutoff) {
  for (auto loan = loans_.begin(); loan != loans_.end();) {
    const xcb_keycode_t code = loan->first;
    const bool idle = loan->second.holds == 0 && loan->second.lastUse <= cutoff;
    // Step on first, because giveBack() erases the entry and would invalidate an iterator still
    // pointing at it.
    ++loan;
    if (idle) giveBack(code);
  }
  return !loans_.empty();
}

void KeycodeLoans::restoreAll() {
  while (!loans_.empty()) giveBack(loans_.begin()->first);
}

void KeycodeLoans::bind(xcb_keycode_t code, std::uint32_t keysym) {
  // Both levels, so that a held Shift still types the same character.
  const xcb_keysym_t symbols[2] = {keysym, keysym};
  xcb_change_keyboard_mapping(connection_, 1, code, 2, symbols);
}

void KeycodeLoans::giveBack(xcb_keycode_t code) {
  const std::uint32_t keysym = loans_[code].keysym;
  // Erased before the server is asked, so a failed reply still ends the loan and the loop in
  // restoreAll() terminates.
  loans_.erase(code);
  // Another client may have loaded a new keymap meanwhile; a keycode that no
  // longer shows our keysym is theirs now and stays as it is.
  const auto reply = xReply(
      xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, code, 1), nullptr));
  if (!reply || xcb_get_keyboard_mapping_keysyms_length(reply.get()) < 1 ||
      xcb_get_keyboard_mapping_keysyms(reply.get())[0] != keysym) {
    return;
  }
  const xcb_keysym_t none[2] = {0, 0};
  xcb_change_keyboard_mapping(connection_, 1, code, 2, none);
}

}  // namespace velmoria::platform
