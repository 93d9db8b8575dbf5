#pragma once

#include <cstdint>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureHandlers.h"
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"

namespace velmoria {

// What the multi-display composition needs of the capture of one tile.
class MirrorTileCapturing {
 public:
  virtual ~MirrorTileCapturing() = default;

  virtual void setFrameHandler(MirrorFrameHandler handler) = 0;
  virtual void setStopHandler(MirrorStopHandler handler) = 0;

  // Captures the tile's display at the size of its canvas rectangle (sides
  // rounded up to even); MirrorCaptureNoDisplay when that display is gone.
  virtual void start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                     MirrorCaptureCompletion completion) = 0;
  virtual void stop(MirrorCaptureCompletion completion) = 0;
};

}  // namespace velmoria
