#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"

namespace velmoria {

// One-shot sticky modifiers latched from the viewer's shortcut bar. A latched
// modifier is held down on the host from the moment it is latched; the next
// key, text or release lifts them all.
struct MirrorModifierLatch {
  // In latching order, each modifier at most once.
  std::vector<MirrorModifier> latched;

  bool isEmpty() const { return latched.empty(); }

  // Latches the modifier (pressing it) or, when latched, unlatches it
  // (releasing it).
  std::vector<MirrorInputEvent> toggle(MirrorModifier modifier);

  // Releases every latched modifier, last latched first.
  std::vector<MirrorInputEvent> release();

  // Taps the key under the latched modifiers, then releases them.
  std::vector<MirrorInputEvent> tap(std::uint16_t code);

  // Text as typed under the latched modifiers: with an empty latch the text
  // goes as it is; otherwise each character becomes its key stroke (adding
  // Shift where needed), or a text event when no key types it, and the
  // modifiers are released at the end. `text` is UTF-8.
  std::vector<MirrorInputEvent> typing(std::string_view text);

  bool operator==(const MirrorModifierLatch&) const = default;
};

}  // namespace velmoria
