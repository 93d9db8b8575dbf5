#pragma once

#include <cstdint>
#include <variant>

namespace velmoria {

// What a capture shows: one display (falling back to the main display when
// that one is not there), one window alone, or the display that is main when
// the capture starts.
struct MirrorCaptureSource {
  struct Display {
    std::uint32_t id = 0;
    bool operator==(const Display&) const = default;
  };
  struct Window {
    std::uint32_t id = 0;
    bool operator==(const Window&) const = default;
  };
  struct MainDisplay {
    bool operator==(const MainDisplay&) const = default;
  };

  std::variant<Display, Window, MainDisplay> value;

  static MirrorCaptureSource display(std::uint32_t id) { return {Display{id}}; }
  static MirrorCaptureSource window(std::uint32_t id) { return {Window{id}}; }
  static MirrorCaptureSource mainDisplay() { return {MainDisplay{}}; }

  bool operator==(const MirrorCaptureSource&) const = default;
};

}  // namespace velmoria
