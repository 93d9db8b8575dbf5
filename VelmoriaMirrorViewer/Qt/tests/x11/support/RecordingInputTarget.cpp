/*
 * Turns an input event into one short line of text, which transmit appends to the log that tests
 * read. describe picks the wording from the alternative the event holds and sends every coordinate
 * and scroll distance through one formatter. Expected strings in tests must match this spelling
 * exactly.
 */
#include "VelmoriaMirrorViewer/Qt/tests/x11/support/RecordingInputTarget.h"

#include <variant>

namespace velmoria::viewertest {

namespace {

// Four significant digits with trailing zeros dropped: 0.25 stays "0.25", 0.123456 becomes
// "0.1235" and 1234567 becomes "1.235e+06".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

const char* phaseName(MirrorScrollPhase phase) {
  switch (phase) {
    case MirrorScrollPhase::began:
      return "began";
    case MirrorScrollPhase::changed:
      return "changed";
    case MirrorScrollPhase::ended:
      return "ended";
    case MirrorScrollPhase::momentumBegan:
      return "momentumBegan";
    case MirrorScrollPhase::momentum:
      return "momentum";
    case MirrorScrollPhase::momentumEnded:
      return "momentumEnded";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}

}  // namespace

std::string RecordingInputTarget::describe(const MirrorInputEvent& event) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, MirrorInputEvent::Pointer>) {
          return "pointer " + number(value.x) + " " + number(value.y);
        } else if constexpr (std::is_same_v<T, MirrorInputEvent::Button>) {
          // Any button other than left is written as "right".
          return std::string(value.button == MirrorMouseButton::left ? "left" : "right") +
                 (value.down ? " down " : " up ") + number(value.x) + " " + number(value.y);
        } else if constexpr (std::is_same_v<T, MirrorInputEvent::Scroll>) {
          return "scroll " + number(value.dx) + " " + number(value.dy) + " " + phaseName(value.phase);
        } else if constexpr (std::is_same_v<T, MirrorInputEvent::Key>) {
          return "key " + std::to_string(value.code) + (value.down ? " down" : " up");
        } else {
          // Takes whatever alternative is left, so a new event kind without a text member fails to
          // compile here.
          return "text " + value.text;
        }
      },
      event.value);
}

}  // namespace velmoria::viewertest
