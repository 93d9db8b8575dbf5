#pragma once

#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/XConnection.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace velmoria::platform {

// The pointer's picture as XFixes gives it: premultiplied ARGB pixels (one
// 32-bit value each, rows top-down), the pointer position in root-window
// pixels and the hot spot within the picture. `serial` changes with the shape.
struct CursorImage {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t hotX = 0;
  std::uint32_t hotY = 0;
  std::uint32_t serial = 0;
  std::vector<std::uint32_t> pixels;

  // The current cursor; none without XFixes or on a failed request.
  static std::optional<CursorImage> read(const XConnection& connection);

  // Whether the picture, drawn for a capture whose top-left corner lies at
  // (originX, originY) of the root window, touches a width × height area.
  bool overlaps(std::int32_t originX, std::int32_t originY, std::uint32_t areaWidth,
                std::uint32_t areaHeight) const;

  // Blends the picture over `buffer` (of a packed format), whose top-left
  // corner lies at (originX, originY) of the root window; parts outside are
  // clipped, and a buffer of another format is left alone.
  void drawInto(PixelBuffer& buffer, std::int32_t originX, std::int32_t originY) const;
};

}  // namespace velmoria::platform
