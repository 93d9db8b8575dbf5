#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaMirrorHost/Geometry/MirrorPoint.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"

namespace velmoria {

// How all displays of the host share one canvas: the arrangement of their
// frames scaled as a whole to a maximum long edge (never up), each display on
// a whole-pixel rectangle of the canvas (origin top left). Neighbouring
// displays get neighbouring rectangles, rounded from the same boundary.
struct MirrorCompositeLayout {
  struct Tile {
    std::uint32_t display = 0;
    MirrorRect points;  // the display's frame in global display coordinates
    MirrorRect pixels;  // its place on the canvas, whole values

    bool operator==(const Tile&) const = default;
  };

  // A point on the canvas resolved to the tile under it.
  struct Location {
    Tile tile;
    MirrorPoint point;  // normalised to the tile's rectangle, 0..1

    bool operator==(const Location&) const = default;
  };

  std::vector<Tile> tiles;  // at least two, in display-list order
  std::int64_t width = 0;   // multiples of 16, at least 16
  std::int64_t height = 0;

  // None when fewer than two displays remain on the canvas, or two displays
  // overlap (mirroring).
  static std::optional<MirrorCompositeLayout> make(const std::vector<MirrorRemoteDisplay>& displays,
                                                   std::int64_t maxLongEdge);

  // The tile under a point normalised to the canvas (0..1, top down), and the
  // point normalised to that tile; none in a gap between displays or for a
  // coordinate that is not a finite number. Points outside the canvas are
  // taken at its nearest edge.
  std::optional<Location> locate(MirrorPoint normalised) const;

  // True while every tile's display is still in `displays` with the same
  // frame; displays added since do not matter.
  bool matches(const std::vector<MirrorRemoteDisplay>& displays) const;

  bool operator==(const MirrorCompositeLayout&) const = default;
};

}  // namespace velmoria
