/*
 * Holds one host input event as a value that owns its data, text included, and can be compared.
 * The translator builds events through the static makers, and the poster takes them apart by the
 * alternative held in the variant.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "VelmoriaMirror/Input/MirrorMouseButton.h"
#include "VelmoriaMirror/Input/MirrorScrollPhase.h"
#include "VelmoriaMirrorHost/Geometry/MirrorPoint.h"
#include "VelmoriaMirrorHost/Input/MirrorMouseAction.h"

namespace velmoria {

// One input event on the host, ready for the event poster: positions in
// global display coordinates, click counts and modifier flags (the event-flag
// bits of MirrorEventFlags) filled in.
struct MirrorMacEvent {
  struct Mouse {
    MirrorMouseAction action = MirrorMouseAction::moved;
    MirrorMouseButton button = MirrorMouseButton::left;
    MirrorPoint at;
    // 0 for a plain move; a drag or release carries the count of the latest press.
    int clickCount = 0;
    std::uint64_t flags = 0;
    bool operator==(const Mouse&) const = default;
  };
  struct Scroll {
    // Whole pixels; the translator carries the fraction over to the next scroll.
    std::int32_t dx = 0;  // pixels
    std::int32_t dy = 0;
    MirrorScrollPhase phase = MirrorScrollPhase::changed;
    std::uint64_t flags = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Key {
    std::uint16_t code = 0;  // macOS virtual key code
    bool down = false;
    // Set by the translator's repeatEvent(). The poster looks at it for volume keys only.
    bool isRepeat = false;
    std::uint64_t flags = 0;
    bool operator==(const Key&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };

  using Case = std::variant<Mouse, Scroll, Key, Text>;
  // The poster treats whatever is not a key, mouse or scroll event as text, so a new alternative
  // needs its own branch there.
  Case value;

  static MirrorMacEvent mouse(MirrorMouseAction action, MirrorMouseButton button, MirrorPoint at,
                              int clickCount, std::uint64_t flags) {
    return {Mouse{action, button, at, clickCount, flags}};
  }
  static MirrorMacEvent scroll(std::int32_t dx, std::int32_t dy, MirrorScrollPhase phase,
                               std::uint64_t flags) {
    return {Scroll{dx, dy, phase, flags}};
  }
  static MirrorMacEvent key(std::uint16_t code, bool down, bool isRepeat, std::uint64_t flags) {
    return {Key{code, down, isRepeat, flags}};
  }
  static MirrorMacEvent text(std::string text) { return {Text{std::move(text)}}; }

  bool operator==(const MirrorMacEvent&) const = default;
};

}  // namespace velmoria
