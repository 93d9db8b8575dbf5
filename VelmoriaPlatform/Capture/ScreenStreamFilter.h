#pragma once

#include <cstdint>

namespace velmoria::platform {

// What a ScreenStream shows: one display (a CaptureDisplay id), or one window
// alone, without whatever overlaps it (through the Composite extension).
struct ScreenStreamFilter {
  enum class Kind { display, window };

  Kind kind = Kind::display;
  std::uint32_t id = 0;

  static ScreenStreamFilter display(std::uint32_t displayID) { return {Kind::display, displayID}; }
  static ScreenStreamFilter window(std::uint32_t windowID) { return {Kind::window, windowID}; }

  bool operator==(const ScreenStreamFilter&) const = default;
};

}  // namespace velmoria::platform
