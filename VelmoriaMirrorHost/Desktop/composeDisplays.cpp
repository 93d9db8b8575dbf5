/*
 * Builds the composite capture for the X and the portal desktop alike, so that their tiles get the
 * same time limits and the two differ only in the tile factory they pass.
 */
#include "VelmoriaMirrorHost/Desktop/composeDisplays.h"

#include <chrono>
#include <utility>

namespace velmoria {

std::shared_ptr<MirrorHostCapturing> composeDisplays(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative,
                                                     MirrorCompositeCapture::TileFactory makeTile) {
  using namespace std::chrono_literals;
  return MirrorCompositeCapture::create(layout, representative, std::move(makeTile),
                                        {.start = 5s, .firstFrame = 3s});
}

}  // namespace velmoria
