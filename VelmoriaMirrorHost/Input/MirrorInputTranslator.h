#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirrorHost/Geometry/MirrorPoint.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaMirrorHost/Input/MirrorMacEvent.h"

namespace velmoria {

// Turns the controlling viewer's input events (positions and scroll amounts
// as fractions of the host picture) into host events in display coordinates,
// and remembers what the viewer holds down: keys, buttons, scroll gestures,
// Caps Lock and the key to repeat. A plain value owned by one host session
// and used only on its queue; it never posts anything itself.
class MirrorInputTranslator {
 public:
  struct LastDown {
    MirrorMouseButton button = MirrorMouseButton::left;
    double time = 0;  // seconds of system uptime
    MirrorPoint at;
    int count = 0;
    bool operator==(const LastDown&) const = default;
  };

  // How close in time and place a press must follow the last one to count
  // as its next click.
  struct DoubleClick {
    double interval;  // seconds
    double distance;  // points
  };

  explicit MirrorInputTranslator(DoubleClick doubleClick)
      : doubleClickInterval(doubleClick.interval), doubleClickDistance(doubleClick.distance) {}

  // Zero or one host event for `event`, aimed at the display whose frame (in
  // global display points) is `frame`, handled at uptime `time` (seconds).
  // A pointer or button event whose position, or a scroll whose amount, is
  // not a finite number yields nothing and changes nothing.
  std::vector<MirrorMacEvent> translate(const MirrorInputEvent& event, const MirrorRect& frame, double time);

  // False for a pointer or button event whose position, or a scroll whose
  // amount, is NaN or infinite: such an event is dropped as a whole.
  static bool carriesOnlyFiniteValues(const MirrorInputEvent& event);

  // The events that let go of everything held: buttons (left, then right),
  // open scroll and momentum phases, then keys in the reverse of the order
  // they went down. Caps Lock and the pointer stay as they are.
  std::vector<MirrorMacEvent> releaseAll();

  // The autorepeat key-down of the repeating key, if any.
  std::optional<MirrorMacEvent> repeatEvent() const;
  // The event flags of the held modifier keys and Caps Lock.
  std::uint64_t modifierFlags() const;

  std::optional<std::uint16_t> repeatingKey() const { return repeatingKey_; }
  const std::vector<std::uint16_t>& heldKeys() const { return heldKeys_; }
  const std::set<MirrorMouseButton>& heldButtons() const { return heldButtons_; }
  bool capsLock() const { return capsLock_; }
  MirrorPoint pointer() const { return pointer_; }
  const std::optional<LastDown>& lastDown() const { return lastDown_; }
  bool scrolling() const { return scrolling_; }
  bool momentum() const { return momentum_; }
  MirrorPoint scrollRemainder() const { return scrollRemainder_; }

  double doubleClickInterval;  // seconds
  double doubleClickDistance;  // points

 private:
  std::vector<MirrorMacEvent> pointerMoved(const MirrorInputEvent::Pointer& event, const MirrorRect& frame);
  std::vector<MirrorMacEvent> buttonChanged(const MirrorInputEvent::Button& event, const MirrorRect& frame,
                                            double time);
  std::vector<MirrorMacEvent> scrolled(const MirrorInputEvent::Scroll& event, const MirrorRect& frame);
  std::vector<MirrorMacEvent> keyChanged(const MirrorInputEvent::Key& event);
  std::vector<MirrorMacEvent> typed(const MirrorInputEvent::Text& event) const;
  MirrorPoint displayPoint(double nx, double ny, const MirrorRect& frame) const;
  int heldClickCount() const { return lastDown_ ? lastDown_->count : 1; }
  bool holds(std::uint16_t code) const;

  std::vector<std::uint16_t> heldKeys_;
  std::set<MirrorMouseButton> heldButtons_;
  bool capsLock_ = false;
  MirrorPoint pointer_;
  std::optional<LastDown> lastDown_;
  bool scrolling_ = false;
  bool momentum_ = false;
  MirrorPoint scrollRemainder_;
  std::optional<std::uint16_t> repeatingKey_;
};

}  // namespace velmoria
