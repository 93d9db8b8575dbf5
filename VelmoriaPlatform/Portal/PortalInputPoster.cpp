/*
 * Turns pointer, wheel, key and text input into calls on a portal session. Pointer positions are
 * first translated by locate from the monitors' common layout to one stream. Keys are remembered
 * in held_ from press to release, so that a release undoes exactly what the press sent. The mutex
 * guards held_ and the wheel's carried rest, and keeps the several session calls of one key repeat
 * or text together.
 */
#include "VelmoriaPlatform/Portal/PortalInputPoster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "VelmoriaPlatform/Input/MacKeyEvdev.h"
#include "VelmoriaPlatform/Input/MacKeySymbols.h"
#include "VelmoriaPlatform/Portal/PortalLog.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"
#include "VelmoriaPlatform/Support/Utf8.h"

namespace velmoria::platform {
namespace {

// Linux input button codes.
constexpr std::int32_t buttonLeft = 0x110;
constexpr std::int32_t buttonRight = 0x111;
constexpr std::int32_t buttonMiddle = 0x112;
// The portal's axes.
constexpr std::uint32_t verticalAxis = 0;
constexpr std::uint32_t horizontalAxis = 1;

// Gap between a value and a range on one axis, 0 within it and at both ends: for start 0 and
// length 1920, -10 gives 10 and 2000 gives 80.
double distanceOutside(double value, double start, double length) {
  if (value < start) return start - value;
  if (value > start + length) return value - (start + length);
  return 0;
}

}  // namespace

PortalInputPoster::PortalInputPoster(std::shared_ptr<PortalSession> session,
                                     std::vector<PortalStream> streams, Options options)
    : session_(std::move(session)), streams_(std::move(streams)), wheel_(options.pixelsPerWheelStep) {}

std::optional<PortalInputPoster::StreamPoint> PortalInputPoster::locate(
    const std::vector<PortalStream>& streams, double x, double y) {
  // NaN compares false with everything, so distanceOutside would return 0 for it and the point
  // would seem to lie inside a stream.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const PortalStream* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const PortalStream& stream : streams) {
    if (stream.width <= 0 || stream.height <= 0) continue;
    const double dx = distanceOutside(x, stream.x, stream.width);
    const double dy = distanceOutside(y, stream.y, stream.height);
    const double distance = std::hypot(dx, dy);
    // With the strict comparison the stream listed first wins a tie.
    if (distance < bestDistance) {
      best = &stream;
      bestDistance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  // Inside the stream: its last pixel at most.
  const double localX = std::clamp(x - best->x, 0.0, static_cast<double>(best->width) - 1);
  // With monitors of 1920x1080 at x 0 and 1920, the point (2000, 1200) is nearest to the second
  // and becomes (80, 1079) in its stream.
  const double localY = std::clamp(y - best->y, 0.0, static_cast<double>(best->height) - 1);
  return StreamPoint{best->nodeId, localX, localY};
}

void PortalInputPoster::moveTo(double x, double y) {
  // Needs no lock, as streams_ never changes after construction.
  const auto point = locate(streams_, x, y);
  if (!point) return;
  std::lock_guard lock(mutex_);
  session_->pointerMotionAbsolute(point->nodeId, point->x, point->y);
}

void PortalInputPoster::button(InputButton button, bool down) {
  // Whatever is neither left nor right goes out as the middle button.
  const std::int32_t code = button == InputButton::left    ? buttonLeft
                            : button == InputButton::right ? buttonRight
                                                           : buttonMiddle;
  std::lock_guard lock(mutex_);
  session_->pointerButton(code, down);
}

void PortalInputPoster::scroll(double dx, double dy, bool newGesture) {
  std::lock_guard lock(mutex_);
  // The rest left over from the previous gesture must not count towards this one.
  if (newGesture) wheel_.reset();
  const WheelAccumulator::Steps steps = wheel_.add(dx, dy);
  // The portal's steps point down and right; ours up and left.
  if (steps.vertical != 0) session_->pointerAxisDiscrete(verticalAxis, -steps.vertical);
  if (steps.horizontal != 0) session_->pointerAxisDiscrete(horizontalAxis, -steps.horizontal);
}

bool PortalInputPoster::key(std::uint16_t macKeyCode, bool down) {
  std::lock_guard lock(mutex_);
  const auto held = held_.find(macKeyCode);
  if (!down) {
    if (held == held_.end()) return false;
    // Copied first, because erasing the entry invalidates the iterator.
    const Held key = held->second;
    held_.erase(held);
    if (key.byKeysym) {
      session_->keyboardKeysym(static_cast<std::int32_t>(key.value), false);
    } else {
      session_->keyboardKeycode(static_cast<std::int32_t>(key.value), false);
    }
    return true;
  }
  Held key;
  // A held key keeps the form it was first pressed with. A new one prefers its keycode and falls
  // back to the first keysym; with neither, nothing is sent and the caller gets false.
  if (held != held_.end()) {
    key = held->second;
  } else if (const auto code = evdevKeycodeForMacKeyCode(macKeyCode)) {
    key = Held{false, *code};
  } else {
    const auto keysyms = keysymsForMacKeyCode(macKeyCode);
    if (keysyms.empty()) return false;
    key = Held{true, keysyms.front()};
  }
  const auto send = [&](bool pressed) {
    if (key.byKeysym) {
      session_->keyboardKeysym(static_cast<std::int32_t>(key.value), pressed);
    } else {
      session_->keyboardKeycode(static_cast<std::int32_t>(key.value), pressed);
    }
  };
  // A press of a held key repeats it as a local keyboard does: up, then down.
  if (held != held_.end()) send(false);
  send(true);
  // Recorded so that the release finds it; a release without an entry here is refused.
  held_[macKeyCode] = key;
  return true;
}

void PortalInputPoster::text(std::string_view utf8) {
  std::lock_guard lock(mutex_);
  std::size_t dropped = 0;
  forEachScalar(utf8, [&](char32_t scalar) {
    const auto keysym = keysymForCharacter(scalar);
    if (!keysym) {
      ++dropped;
      return;
    }
    // Pressed and released at once, so text leaves nothing in held_ and no key down.
    session_->keyboardKeysym(static_cast<std::int32_t>(*keysym), true);
    session_->keyboardKeysym(static_cast<std::int32_t>(*keysym), false);
  });
  if (dropped > 0)
    portalLog().info("Text: " + std::to_string(dropped) + " character(s) without a key dropped");
}

}  // namespace velmoria::platform
