#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "VelmoriaMirror/Input/MirrorMouseButton.h"
#include "VelmoriaMirror/Input/MirrorScrollPhase.h"

namespace velmoria {

// One input event of the viewer in control. Positions are fractions of the
// host picture (0...1 from its top-left corner); key codes are macOS virtual
// key codes. Values read from the wire are kept as read, NaN and infinities
// included: the host clamps them before it uses them.
struct MirrorInputEvent {
  struct Pointer {
    double x = 0;
    double y = 0;
    bool operator==(const Pointer&) const = default;
  };
  struct Button {
    MirrorMouseButton button = MirrorMouseButton::left;
    bool down = false;
    double x = 0;
    double y = 0;
    bool operator==(const Button&) const = default;
  };
  struct Scroll {
    double dx = 0;
    double dy = 0;
    MirrorScrollPhase phase = MirrorScrollPhase::changed;
    bool operator==(const Scroll&) const = default;
  };
  struct Key {
    std::uint16_t code = 0;
    bool down = false;
    bool operator==(const Key&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };

  using Case = std::variant<Pointer, Button, Scroll, Key, Text>;
  Case value;

  static MirrorInputEvent pointer(double x, double y) { return {Pointer{x, y}}; }
  static MirrorInputEvent button(MirrorMouseButton button, bool down, double x, double y) {
    return {Button{button, down, x, y}};
  }
  static MirrorInputEvent scroll(double dx, double dy, MirrorScrollPhase phase) {
    return {Scroll{dx, dy, phase}};
  }
  static MirrorInputEvent key(std::uint16_t code, bool down) { return {Key{code, down}}; }
  static MirrorInputEvent text(std::string text) { return {Text{std::move(text)}}; }

  bool operator==(const MirrorInputEvent&) const = default;
};

}  // namespace velmoria
