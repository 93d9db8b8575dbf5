#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaMirrorHost/Capture/MirrorPixelSize.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"

namespace velmoria {

// One side of a frame size: truncated toward zero; 16 or less becomes 16,
// anything else is rounded down to a multiple of 16 (what the encoder takes).
std::int64_t captureSide(double pixels);

// The frame size of a capture: the content size in points times the
// point-to-pixel scale, shrunk as a whole (never grown) so that the longer
// side is at most `maxLongEdge`, each side then through captureSide.
MirrorPixelSize capturePixelSize(double width, double height, double scale,
                                 std::optional<std::int64_t> maxLongEdge);

// The frame size of a composition tile: its canvas rectangle's size,
// truncated, each side rounded up to an even number.
MirrorPixelSize tilePixelSize(const MirrorRect& pixels);

}  // namespace velmoria
