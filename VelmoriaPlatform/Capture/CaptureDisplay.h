#pragma once

#include <cstdint>
#include <string>

namespace velmoria::platform {

// One display of the X screen (a RandR monitor), in root-window pixels (the
// X screen has one pixel per point). `id` is non-zero and stays the same for
// the monitor's name across reconfigurations and server restarts.
struct CaptureDisplay {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The main display: the primary monitor, else the one at the origin, else
  // the first one.
  bool isMain = false;
  // Shown on an internal panel (an eDP, LVDS or DSI output).
  bool isBuiltIn = false;
  // The display that this one shows the same rectangle as (cloned outputs),
  // or 0 when it mirrors none.
  std::uint32_t mirrors = 0;

  bool operator==(const CaptureDisplay&) const = default;
};

}  // namespace velmoria::platform
