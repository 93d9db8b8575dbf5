#pragma once

// Input events as short text, so a test can state a whole sequence at once.

#include <string>
#include <variant>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"

namespace velmoria::testsupport {

// Key events as "56↓ 0↑", text events as «text», anything else as "?".
inline std::string describe(const std::vector<MirrorInputEvent>& events) {
  std::string text;
  for (const MirrorInputEvent& event : events) {
    if (!text.empty()) text += ' ';
    if (const auto* key = std::get_if<MirrorInputEvent::Key>(&event.value)) {
      text += std::to_string(key->code) + (key->down ? "↓" : "↑");
    } else if (const auto* typed = std::get_if<MirrorInputEvent::Text>(&event.value)) {
      text += "«" + typed->text + "»";
    } else {
      text += '?';
    }
  }
  return text;
}

}  // namespace velmoria::testsupport
