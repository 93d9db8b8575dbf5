#pragma once

#include "VelmoriaPlatform/Capture/XConnection.h"

#include <cstdint>
#include <optional>

namespace velmoria::platform {

// A window that can be captured: its inside (without border) in root-window
// pixels, and whether it is on screen (mapped and viewable).
struct CaptureWindow {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t borderWidth = 0;
  std::uint8_t depth = 0;
  std::uint32_t visual = 0;
  bool isOnScreen = false;

  bool operator==(const CaptureWindow&) const = default;

  // The window `id`, on screen or not; none when there is no such window or
  // it is input-only (it has no picture).
  static std::optional<CaptureWindow> find(const XConnection& connection, std::uint32_t id);
};

}  // namespace velmoria::platform
