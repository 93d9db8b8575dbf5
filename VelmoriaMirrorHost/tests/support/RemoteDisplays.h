#pragma once

// Displays for layout and list tests, given by their geometry alone.

#include <cstdint>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"

namespace velmoria::testsupport {

// A display at (`x`, `y`) of `width` × `height` points; every other field as defaulted.
inline MirrorRemoteDisplay remoteDisplay(std::uint32_t id, std::int32_t x, std::int32_t y,
                                         std::uint32_t width, std::uint32_t height) {
  MirrorRemoteDisplay d;
  d.id = id;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  return d;
}

}  // namespace velmoria::testsupport
