/*
 * Fits several displays onto one canvas and maps canvas points back to them. make() rejects
 * overlapping frames, unites the rest, derives the canvas size and scales each frame's edges into
 * a tile. locate() searches those tiles for a point, and matches() compares their stored frames
 * with a newer display list to tell whether the layout still holds.
 */
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"

#include <algorithm>
#include <cmath>

namespace velmoria {

namespace {

MirrorRect frameOf(const MirrorRemoteDisplay& display) {
  return {static_cast<double>(display.x), static_cast<double>(display.y), static_cast<double>(display.width),
          static_cast<double>(display.height)};
}

// The capture's size rule: 16 or less gives 16, else down to a multiple of 16.
std::int64_t canvasSide(double side) {
  const auto whole = static_cast<std::int64_t>(side);
  return whole <= 16 ? 16 : whole / 16 * 16;
}

}  // namespace

std::optional<MirrorCompositeLayout> MirrorCompositeLayout::make(
    const std::vector<MirrorRemoteDisplay>& displays, std::int64_t maxLongEdge) {
  if (displays.size() < 2) return std::nullopt;
  std::vector<MirrorRect> frames;
  frames.reserve(displays.size());
  for (const auto& display : displays) frames.push_back(frameOf(display));

  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t j = i + 1; j < frames.size(); ++j) {
      const MirrorRect common = frames[i].intersection(frames[j]);
      // Displays that merely touch share an edge without area and are accepted.
      if (!common.isNull() && common.width > 0 && common.height > 0) return std::nullopt;
    }
  }

  MirrorRect all = MirrorRect::null();
  for (const auto& frame : frames) all = all.united(frame);
  // Displays without an area leave nothing to scale.
  if (!(all.width > 0 && all.height > 0)) return std::nullopt;

  // Two 1920x1080 displays side by side with a limit of 1920 give 1920 / 3840 = 0.5; the scaled
  // height of 540 then becomes 528, the next multiple of 16 down.
  const double scale = std::min(static_cast<double>(maxLongEdge) / std::max(all.width, all.height), 1.0);
  const std::int64_t width = canvasSide(all.width * scale);
  const std::int64_t height = canvasSide(all.height * scale);
  // Taken again per axis from the rounded canvas so that the arrangement fills it: in that example
  // sx stays 0.5 while sy is 528 / 1080, about 0.489.
  const double sx = static_cast<double>(width) / all.width;
  const double sy = static_cast<double>(height) / all.height;

  MirrorCompositeLayout layout;
  layout.width = width;
  layout.height = height;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Edges are rounded, not sizes, so the left display's right edge and its neighbour's left edge
    // both land on 960, with no gap or overlap between the tiles.
    const MirrorRect& f = frames[i];
    // std::round takes halves away from zero.
    const double x0 = std::clamp(std::round(sx * (f.minX() - all.minX())), 0.0, static_cast<double>(width));
    const double x1 = std::clamp(std::round(sx * (f.maxX() - all.minX())), 0.0, static_cast<double>(width));
    const double y0 = std::clamp(std::round(sy * (f.minY() - all.minY())), 0.0, static_cast<double>(height));
    const double y1 = std::clamp(std::round(sy * (f.maxY() - all.minY())), 0.0, static_cast<double>(height));
    // A display that shrinks to a pixel or less either way gets no tile.
    if (x1 - x0 > 1 && y1 - y0 > 1) layout.tiles.push_back({displays[i].id, f, {x0, y0, x1 - x0, y1 - y0}});
  }
  if (layout.tiles.size() < 2) return std::nullopt;
  return layout;
}

std::optional<MirrorCompositeLayout::Location> MirrorCompositeLayout::locate(MirrorPoint normalised) const {
  // Without this test an infinite coordinate would be clamped to an edge and hit a tile.
  if (!std::isfinite(normalised.x) || !std::isfinite(normalised.y)) return std::nullopt;
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  // Capped just below the width because tiles exclude their right edge; otherwise 1.0 would miss
  // the last tile.
  const double x = std::min(std::max(normalised.x, 0.0) * w, std::nextafter(w, 0.0));
  const double y = std::min(std::max(normalised.y, 0.0) * h, std::nextafter(h, 0.0));
  for (const auto& tile : tiles) {
    const MirrorRect& r = tile.pixels;
    // A shared edge belongs to the right or lower tile. On the 1920-wide canvas, 0.75 gives x =
    // 1440, which is 0.5 within the tile starting at 960.
    if (r.minX() <= x && x < r.maxX() && r.minY() <= y && y < r.maxY()) {
      return Location{tile, {(x - r.minX()) / r.width, (y - r.minY()) / r.height}};
    }
  }
  return std::nullopt;
}

bool MirrorCompositeLayout::matches(const std::vector<MirrorRemoteDisplay>& displays) const {
  // Only displays with a tile are compared, so a change to one that was left out as too small does
  // not invalidate the layout.
  return std::all_of(tiles.begin(), tiles.end(), [&](const Tile& tile) {
    return std::any_of(displays.begin(), displays.end(), [&](const MirrorRemoteDisplay& display) {
      return display.id == tile.display && frameOf(display) == tile.points;
    });
  });
}

}  // namespace velmoria
