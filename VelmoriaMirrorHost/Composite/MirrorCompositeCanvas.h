#pragma once

#include <map>
#include <memory>
#include <vector>

#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

struct SwsContext;

namespace velmoria {

// Draws 4:2:0 tile pictures into 4:2:0 canvases of one layout, on the CPU:
// each canvas is a fresh buffer of the pool (never one already handed on),
// the tiles with a new picture scaled into their rectangles, the others
// copied from the previous canvas, the gaps between displays black. A
// picture one pixel larger than its rectangle (a tile capture's even
// rounding) is cropped instead of scaled. A rectangle that starts on an odd
// column or row shares its edge's chroma samples with its neighbour. One
// thread at a time.
class MirrorCompositeCanvas {
 public:
  // Pictures by tile index (a position in the layout's tiles).
  using Pictures = std::map<int, platform::PixelBufferRef>;

  MirrorCompositeCanvas(MirrorCompositeLayout layout, std::shared_ptr<platform::PixelBufferPool> pool);
  ~MirrorCompositeCanvas();
  MirrorCompositeCanvas(const MirrorCompositeCanvas&) = delete;
  MirrorCompositeCanvas& operator=(const MirrorCompositeCanvas&) = delete;

  // The next canvas: `pictures` drawn over `previous` (black without one),
  // grabbed (CaptureInfo) when the oldest of them was. None when the pool
  // gives no buffer. Pictures of an empty size, of
  // another format, or of an index outside the layout are skipped.
  platform::PixelBufferRef compose(const platform::PixelBuffer* previous, const Pictures& pictures);

 private:
  struct Rect {
    int x, y, width, height;
  };
  struct Span {
    int plane, y, x, width;
  };

  // A rectangle of the canvas in the samples of `plane`.
  static Rect inPlane(const Rect& rect, int plane);
  void draw(const platform::PixelBuffer& picture, std::size_t index, platform::PixelBuffer& canvas);
  void copy(const platform::PixelBuffer* previous, std::size_t index, platform::PixelBuffer& canvas);

  MirrorCompositeLayout layout_;
  std::shared_ptr<platform::PixelBufferPool> pool_;
  std::vector<Rect> rects_;           // each tile's rectangle, in whole pixels
  std::vector<Span> gaps_;            // canvas samples no tile covers, per plane
  std::vector<SwsContext*> scalers_;  // per tile; owned
};

}  // namespace velmoria
