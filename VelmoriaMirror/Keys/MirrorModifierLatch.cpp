/*
 * Keeps the list of latched modifiers and turns bar toggles, key taps and text into host input
 * events. The list changes as soon as the events are built, so the caller has to send what it gets
 * back, in order, or the host's held keys drift from the latch. Tapping and typing both end
 * through the same release, which makes a latch last for one action.
 */
#include "VelmoriaMirror/Keys/MirrorModifierLatch.h"

#include <algorithm>
#include <string>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirror/Support/Utf8.h"

namespace velmoria {
namespace {

constexpr std::uint16_t leftShift = 56;

}  // namespace

std::vector<MirrorInputEvent> MirrorModifierLatch::toggle(MirrorModifier modifier) {
  const auto found = std::find(latched.begin(), latched.end(), modifier);
  if (found != latched.end()) {
    latched.erase(found);
    return {MirrorInputEvent::key(keyCode(modifier), false)};
  }
  latched.push_back(modifier);
  return {MirrorInputEvent::key(keyCode(modifier), true)};
}

std::vector<MirrorInputEvent> MirrorModifierLatch::release() {
  std::vector<MirrorInputEvent> events;
  for (auto modifier = latched.rbegin(); modifier != latched.rend(); ++modifier) {
    events.push_back(MirrorInputEvent::key(keyCode(*modifier), false));
  }
  latched.clear();
  return events;
}

std::vector<MirrorInputEvent> MirrorModifierLatch::tap(std::uint16_t code) {
  std::vector<MirrorInputEvent> events{MirrorInputEvent::key(code, true), MirrorInputEvent::key(code, false)};
  // Released only after the key is up, so the host sees the whole tap under the modifiers.
  for (MirrorInputEvent& event : release()) events.push_back(std::move(event));
  return events;
}

std::vector<MirrorInputEvent> MirrorModifierLatch::typing(std::string_view text) {
  // Without a latch the whole text stays one event, even when it is empty.
  if (isEmpty()) return {MirrorInputEvent::text(std::string(text))};
  const bool shiftLatched = std::find(latched.begin(), latched.end(), MirrorModifier::shift) != latched.end();
  std::vector<MirrorInputEvent> events;
  for (const std::string_view character : graphemeClusters(text)) {
    const std::optional<MirrorKeyMap::KeyStroke> stroke = MirrorKeyMap::keyStroke(character);
    if (!stroke) {
      events.push_back(MirrorInputEvent::text(std::string(character)));
      continue;
    }
    // Latched Shift is the same key, 56, so an extra press and release around a character would
    // lift it before the rest of the text. With only Command latched, "A" gives 56 down, 0 down, 0
    // up, 56 up, and then 55 up from the release.
    const bool addShift = stroke->shift && !shiftLatched;
    if (addShift) events.push_back(MirrorInputEvent::key(leftShift, true));
    events.push_back(MirrorInputEvent::key(stroke->code, true));
    events.push_back(MirrorInputEvent::key(stroke->code, false));
    if (addShift) events.push_back(MirrorInputEvent::key(leftShift, false));
  }
  for (MirrorInputEvent& event : release()) events.push_back(std::move(event));
  return events;
}

}  // namespace velmoria
