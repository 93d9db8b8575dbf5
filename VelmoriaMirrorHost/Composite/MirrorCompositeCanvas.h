#pragma once

#include <map>
#include <memory>
#include <vector>

#include "VelmoriaMirrorHost/Composite/MirrorCompositeLayout.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

struct SwsContext;

namespace velmoria {

// Draws tile pictures into canvases of one layout, on the CPU: each canvas is
// a fresh buffer of the pool (never one already handed on), the tiles with a
// new picture scaled into their rectangles, the others copied from the
// previous canvas, the gaps between displays black. A picture one pixel
// larger than its rectangle (a tile capture's even rounding) is cropped
// instead of scaled. One thread at a time.
class MirrorCompositeCanvas {
 public:
  // Pictures by tile index (a position in the layout's tiles).
  using Pictures = std::map<int, platform::PixelBufferRef>;

  MirrorCompositeCanvas(MirrorCompositeLayout layout, std::shared_ptr<platform::PixelBufferPool> pool);
  ~MirrorCompositeCanvas();
  MirrorCompositeCanvas(const MirrorCompositeCanvas&) = delete;
  MirrorCompositeCanvas& operator=(const MirrorCompositeCanvas&) = delete;

  // The next canvas: `pictures` drawn over `previous` (black without one).
  // None when the pool gives no buffer. Pictures of an empty size or of an
  // index outside the layout are skipped.
  platform::PixelBufferRef compose(const platform::PixelBuffer* previous, const Pictures& pictures);

 private:
  struct Span {
    int y, x, width;
  };
  struct Rect {
    int x, y, width, height;
  };

  void draw(const platform::PixelBuffer& picture, std::size_t index, platform::PixelBuffer& canvas);

  MirrorCompositeLayout layout_;
  std::shared_ptr<platform::PixelBufferPool> pool_;
  std::vector<Rect> rects_;           // each tile's rectangle, in whole pixels
  std::vector<Span> gaps_;            // canvas pixels no tile covers
  std::vector<SwsContext*> scalers_;  // per tile; owned
};

}  // namespace velmoria
