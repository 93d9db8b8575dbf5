/*
 * Turns each viewer event into at most one host event and records what it leaves held. translate()
 * picks the handler for the event's kind; the handler updates the shared state first and then
 * builds the event from it, so positions, click counts and modifier flags describe the state after
 * the change. releaseAll() walks the same state to close whatever is still open, and repeatEvent()
 * reads it without changing it.
 */
#include "VelmoriaMirrorHost/Input/MirrorInputTranslator.h"

#include "VelmoriaMirror/Keys/MirrorEventFlags.h"
#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace velmoria {

namespace {

constexpr std::uint16_t capsLockCode = MirrorKeyMap::capsLock;
// Codes from here up yield no event and are not remembered as held.
constexpr std::uint16_t firstIgnoredKeyCode = 128;
// Counted in grapheme clusters, not bytes, so a letter with combining accents counts as one.
constexpr std::size_t maxTextCharacters = 256;

// Into 0...1; callers have refused values that are not finite.
double clampUnit(double value) {
  if (value < 0) return 0;
  if (value >= 1) return 1;
  return value;
}

// Tells whether a frame has no usable area to aim at. Pointer and button events stop on such a
// frame, since a width of 0, for example, would make displayPoint() work with a last column of -1.
bool isEmpty(const MirrorRect& frame) {
  return frame.isNull() || !std::isfinite(frame.x) || !std::isfinite(frame.y) ||
         !std::isfinite(frame.width) || !std::isfinite(frame.height) || frame.width <= 0 || frame.height <= 0;
}

// Nearest integer, halves away from zero, within the signed 32-bit range
// (0 for what is not a number).
std::int32_t roundedPixels(double value) {
  // NaN fails both range tests below and would reach the cast. The range is tested on the double
  // because casting a value that does not fit is undefined.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

std::vector<MirrorMacEvent> MirrorInputTranslator::translate(const MirrorInputEvent& event,
                                                             const MirrorRect& frame, double time) {
  // std::visit needs a call for each alternative, so a new kind of viewer event does not compile
  // until it is handled here.
  return std::visit(
      Overloaded{
          [&](const MirrorInputEvent::Pointer& pointer) { return pointerMoved(pointer, frame); },
          [&](const MirrorInputEvent::Button& button) { return buttonChanged(button, frame, time); },
          [&](const MirrorInputEvent::Scroll& scroll) { return scrolled(scroll, frame); },
          [&](const MirrorInputEvent::Key& key) { return keyChanged(key); },
          [&](const MirrorInputEvent::Text& text) { return typed(text); },
      },
      event.value);
}

bool MirrorInputTranslator::carriesOnlyFiniteValues(const MirrorInputEvent& event) {
  const auto bothFinite = [](double a, double b) { return std::isfinite(a) && std::isfinite(b); };
  return std::visit(
      Overloaded{
          [&](const MirrorInputEvent::Pointer& pointer) { return bothFinite(pointer.x, pointer.y); },
          [&](const MirrorInputEvent::Button& button) { return bothFinite(button.x, button.y); },
          [&](const MirrorInputEvent::Scroll& scroll) { return bothFinite(scroll.dx, scroll.dy); },
          [](const MirrorInputEvent::Key&) { return true; },
          [](const MirrorInputEvent::Text&) { return true; },
      },
      event.value);
}

// A normalised position in the frame: 0 is its first pixel column or row
// and 1 its last.
MirrorPoint MirrorInputTranslator::displayPoint(double nx, double ny, const MirrorRect& frame) const {
  // The size less one keeps the far edge inside: with x 100 and width 1920, nx 0 gives 100, 0.5
  // gives 1059.5 and 1 gives 2019, the last column.
  return {frame.x + clampUnit(nx) * (frame.width - 1), frame.y + clampUnit(ny) * (frame.height - 1)};
}

std::vector<MirrorMacEvent> MirrorInputTranslator::pointerMoved(const MirrorInputEvent::Pointer& event,
                                                                const MirrorRect& frame) {
  // A position that is not a finite number moves nothing and posts nothing.
  if (!std::isfinite(event.x) || !std::isfinite(event.y) || isEmpty(frame)) return {};
  pointer_ = displayPoint(event.x, event.y, frame);
  const std::uint64_t flags = modifierFlags();
  // A move with a button held is a drag, and the left button wins when both are down.
  if (heldButtons_.count(MirrorMouseButton::left) != 0) {
    return {MirrorMacEvent::mouse(MirrorMouseAction::dragged, MirrorMouseButton::left, pointer_,
                                  heldClickCount(), flags)};
  }
  if (heldButtons_.count(MirrorMouseButton::right) != 0) {
    return {MirrorMacEvent::mouse(MirrorMouseAction::dragged, MirrorMouseButton::right, pointer_,
                                  heldClickCount(), flags)};
  }
  // The button has no meaning in a plain move; the poster reads it only for presses and releases.
  return {MirrorMacEvent::mouse(MirrorMouseAction::moved, MirrorMouseButton::left, pointer_, 0, flags)};
}

std::vector<MirrorMacEvent> MirrorInputTranslator::buttonChanged(const MirrorInputEvent::Button& event,
                                                                 const MirrorRect& frame, double time) {
  if (!std::isfinite(event.x) || !std::isfinite(event.y) || isEmpty(frame)) return {};
  pointer_ = displayPoint(event.x, event.y, frame);
  if (!event.down) {
    // A release without a matching press posts nothing, though the pointer position has been
    // updated by then. The click count comes from the latest press, whichever button that was.
    if (heldButtons_.erase(event.button) == 0) return {};
    return {MirrorMacEvent::mouse(MirrorMouseAction::up, event.button, pointer_, heldClickCount(),
                                  modifierFlags())};
  }
  // A second press of a held button is dropped before it can raise the click count.
  if (!heldButtons_.insert(event.button).second) return {};
  int count = 1;
  // Each press is measured from the one before, not from the first of the run. With an interval of
  // 0.5, presses of one button in one place at 10.0, 10.3 and 10.7 count 1, 2 and 3; a press of
  // the other button starts again at 1.
  if (lastDown_ && lastDown_->button == event.button && time - lastDown_->time <= doubleClickInterval &&
      std::hypot(pointer_.x - lastDown_->at.x, pointer_.y - lastDown_->at.y) <= doubleClickDistance) {
    count = lastDown_->count + 1;
  }
  lastDown_ = LastDown{event.button, time, pointer_, count};
  return {MirrorMacEvent::mouse(MirrorMouseAction::down, event.button, pointer_, count, modifierFlags())};
}

std::vector<MirrorMacEvent> MirrorInputTranslator::scrolled(const MirrorInputEvent::Scroll& event,
                                                            const MirrorRect& frame) {
  if (!std::isfinite(event.dx) || !std::isfinite(event.dy)) return {};
  // The two starting phases drop the fraction left by the previous gesture. The continuing phases
  // also set their flag, so releaseAll() closes a gesture even when its start never arrived.
  switch (event.phase) {
    case MirrorScrollPhase::began:
      scrolling_ = true;
      scrollRemainder_ = {};
      break;
    case MirrorScrollPhase::changed:
      scrolling_ = true;
      break;
    case MirrorScrollPhase::ended:
      scrolling_ = false;
      break;
    case MirrorScrollPhase::momentumBegan:
      momentum_ = true;
      scrollRemainder_ = {};
      break;
    case MirrorScrollPhase::momentum:
      momentum_ = true;
      break;
    case MirrorScrollPhase::momentumEnded:
      momentum_ = false;
      break;
  }
  // One event scrolls at most a full frame along each axis, plus the fraction carried over.
  const double sx = std::clamp(event.dx, -1.0, 1.0) * frame.width + scrollRemainder_.x;
  const double sy = std::clamp(event.dy, -1.0, 1.0) * frame.height + scrollRemainder_.y;
  const std::int32_t ix = roundedPixels(sx);
  const std::int32_t iy = roundedPixels(sy);
  // Keeps what rounding took away, so slow scrolling is not lost. With a width of 1000, two events
  // of dx 0.0004 make 0.4 and then 0.8: the first posts 0 pixels, the second posts 1 and leaves
  // -0.2.
  scrollRemainder_ = {sx - ix, sy - iy};
  // A remainder that is not a number (a frame that is not) would spoil every
  // later scroll: start again from nothing.
  if (!std::isfinite(scrollRemainder_.x) || !std::isfinite(scrollRemainder_.y)) scrollRemainder_ = {};
  // The event goes out even when both amounts are 0, so a change of phase still reaches the
  // poster.
  return {MirrorMacEvent::scroll(ix, iy, event.phase, modifierFlags())};
}

std::vector<MirrorMacEvent> MirrorInputTranslator::keyChanged(const MirrorInputEvent::Key& event) {
  if (event.code >= firstIgnoredKeyCode) return {};
  if (event.down) {
    // The viewer's own auto-repeat is swallowed: the host repeats by itself.
    if (holds(event.code)) return {};
    // The key is recorded before the flags are worked out, so a Shift press already carries the
    // shift flag; a release is removed first and no longer carries it.
    heldKeys_.push_back(event.code);
    if (event.code == capsLockCode) capsLock_ = !capsLock_;
    // The newest key that is not a modifier takes over the repeat, while pressing a modifier
    // leaves the current repeat running.
    if (MirrorKeyMap::modifierKeyCodes().count(event.code) == 0) repeatingKey_ = event.code;
    return {MirrorMacEvent::key(event.code, true, false, modifierFlags())};
  }
  const auto held = std::find(heldKeys_.begin(), heldKeys_.end(), event.code);
  if (held == heldKeys_.end()) return {};
  heldKeys_.erase(held);
  // An older key does not take the repeat back: hold A, press B, release B, and nothing repeats
  // although A is still down.
  if (repeatingKey_ == event.code) repeatingKey_.reset();
  return {MirrorMacEvent::key(event.code, false, false, modifierFlags())};
}

std::vector<MirrorMacEvent> MirrorInputTranslator::typed(const MirrorInputEvent::Text& event) const {
  // Control characters are single bytes in UTF-8 and never part of a longer
  // sequence, so they can be dropped byte by byte.
  std::string kept;
  kept.reserve(event.text.size());
  for (const char byte : event.text) {
    const auto value = static_cast<unsigned char>(byte);
    // Tab and line breaks are dropped too. The unsigned value matters: where char is signed, the
    // bytes of a multi-byte character would be negative and fail the first test.
    if (value >= 0x20 && value != 0x7f) kept.push_back(byte);
  }
  if (kept.empty()) return {};
  const std::vector<std::string_view> characters = graphemeClusters(kept);
  if (characters.size() > maxTextCharacters) {
    // The clusters must be views into the kept text for this pointer difference to hold. The end
    // of the last allowed cluster becomes the new length, so no character is split.
    const std::string_view last = characters[maxTextCharacters - 1];
    kept.resize(static_cast<std::size_t>(last.data() + last.size() - kept.data()));
  }
  return {MirrorMacEvent::text(std::move(kept))};
}

// Each item is removed before its event is built, so the flags fall away step by step: with Shift
// and then A held, A goes up with the shift flag and Shift goes up without it. A second call in a
// row returns nothing.
std::vector<MirrorMacEvent> MirrorInputTranslator::releaseAll() {
  std::vector<MirrorMacEvent> events;
  for (const MirrorMouseButton button : {MirrorMouseButton::left, MirrorMouseButton::right}) {
    if (heldButtons_.erase(button) != 0) {
      events.push_back(
          MirrorMacEvent::mouse(MirrorMouseAction::up, button, pointer_, heldClickCount(), modifierFlags()));
    }
  }
  if (scrolling_) {
    scrolling_ = false;
    events.push_back(MirrorMacEvent::scroll(0, 0, MirrorScrollPhase::ended, modifierFlags()));
  }
  if (momentum_) {
    momentum_ = false;
    events.push_back(MirrorMacEvent::scroll(0, 0, MirrorScrollPhase::momentumEnded, modifierFlags()));
  }
  scrollRemainder_ = {};
  // This has to follow the button releases, which take their click count from the last press. The
  // next press then counts as 1.
  lastDown_.reset();
  while (!heldKeys_.empty()) {
    const std::uint16_t code = heldKeys_.back();
    heldKeys_.pop_back();
    events.push_back(MirrorMacEvent::key(code, false, false, modifierFlags()));
  }
  repeatingKey_.reset();
  return events;
}

std::optional<MirrorMacEvent> MirrorInputTranslator::repeatEvent() const {
  if (!repeatingKey_) return std::nullopt;
  // The flags are those of this moment, so a modifier pressed after the key shows in its later
  // repeats.
  return MirrorMacEvent::key(*repeatingKey_, true, true, modifierFlags());
}

std::uint64_t MirrorInputTranslator::modifierFlags() const {
  std::uint64_t flags = 0;
  if (capsLock_) flags |= MirrorEventFlags::capsLock;
  // Either code of a pair sets the flag, so it stays while one of the two keys is held. Caps Lock
  // above follows its toggled state, not whether its key is down.
  if (holds(56) || holds(60)) flags |= MirrorEventFlags::shift;
  if (holds(59) || holds(62)) flags |= MirrorEventFlags::control;
  if (holds(58) || holds(61)) flags |= MirrorEventFlags::option;
  if (holds(55) || holds(54)) flags |= MirrorEventFlags::command;
  return flags;
}

bool MirrorInputTranslator::holds(std::uint16_t code) const {
  return std::find(heldKeys_.begin(), heldKeys_.end(), code) != heldKeys_.end();
}

}  // namespace velmoria
