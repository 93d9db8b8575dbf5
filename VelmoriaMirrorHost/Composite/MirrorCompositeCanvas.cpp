/*
 * Builds one 4:2:0 picture out of several tile pictures. The constructor works out once which
 * rectangle each tile fills and which runs of samples no tile touches. compose then takes a pool
 * buffer, blackens those runs, carries over the tiles without a usable new picture and draws the
 * others last. Drawing is a plain row copy when the sizes nearly match, otherwise a libswscale
 * pass through a context kept for that tile. Gaps, copies and drawings all take their plane
 * coordinates from inPlane, so they agree on which chroma samples belong to a tile.
 */
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCanvas.h"

#include <algorithm>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria {

namespace {

// Black in limited-range 4:2:0.
constexpr std::uint8_t blackSample[3] = {16, 128, 128};

void fill(platform::PixelBuffer& canvas, int plane, int x, int y, int width, int height, std::uint8_t value) {
  for (int row = y; row < y + height; ++row) {
    std::memset(canvas.row(plane, row) + x, value, static_cast<std::size_t>(width));
  }
}

// Returns null when allocation or setup fails; otherwise the caller owns the context. Area
// averaging is used only when neither side grows: 200x100 to 100x50 takes SWS_AREA, 200x100 to
// 100x120 takes SWS_BILINEAR.
SwsContext* makeScaler(int fromWidth, int fromHeight, int toWidth, int toHeight) {
  SwsContext* context = sws_alloc_context();
  if (!context) return nullptr;
  const bool shrinking = fromWidth >= toWidth && fromHeight >= toHeight;
  av_opt_set_int(context, "srcw", fromWidth, 0);
  av_opt_set_int(context, "srch", fromHeight, 0);
  av_opt_set_pixel_fmt(context, "src_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(context, "dstw", toWidth, 0);
  av_opt_set_int(context, "dsth", toHeight, 0);
  av_opt_set_pixel_fmt(context, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(context, "sws_flags", shrinking ? SWS_AREA : SWS_BILINEAR, 0);
  // Chroma stays where the capture sited it: with the left column of a pair.
  for (const char* option : {"src_h_chr_pos", "dst_h_chr_pos"}) av_opt_set_int(context, option, 0, 0);
  // Vertical positions count in 1/256 of a luma row, so 128 puts a chroma sample midway between
  // the two rows of its pair. Source and destination get the same siting, so scaling does not
  // shift colour against brightness.
  for (const char* option : {"src_v_chr_pos", "dst_v_chr_pos"}) av_opt_set_int(context, option, 128, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

}  // namespace

// scalers_ takes its size from layout_, not from the parameter, which has been moved from by then.
// This works because layout_ is declared before scalers_ in the class.
MirrorCompositeCanvas::MirrorCompositeCanvas(MirrorCompositeLayout layout,
                                             std::shared_ptr<platform::PixelBufferPool> pool)
    : layout_(std::move(layout)), pool_(std::move(pool)), scalers_(layout_.tiles.size(), nullptr) {
  for (const auto& tile : layout_.tiles) {
    rects_.push_back({static_cast<int>(tile.pixels.x), static_cast<int>(tile.pixels.y),
                      static_cast<int>(tile.pixels.width), static_cast<int>(tile.pixels.height)});
  }
  // Pool buffers come back with older contents; the gaps are cleared on every canvas.
  for (int plane = 0; plane < 3; ++plane) {
    const Rect whole =
        inPlane({0, 0, static_cast<int>(layout_.width), static_cast<int>(layout_.height)}, plane);
    for (int y = 0; y < whole.height; ++y) {
      std::vector<std::pair<int, int>> covered;
      for (const auto& rect : rects_) {
        const Rect r = inPlane(rect, plane);
        if (y >= r.y && y < r.y + r.height) covered.emplace_back(r.x, r.x + r.width);
      }
      // The sweep below needs the spans from left to right, and the layout's tile order does not
      // promise that. With spans 0-100 and 120-200 in a plane 200 wide, the only gap starts at 100
      // and is 20 wide.
      std::sort(covered.begin(), covered.end());
      int x = 0;
      for (const auto& [begin, end] : covered) {
        if (begin > x) gaps_.push_back({plane, y, x, begin - x});
        // Chroma spans of neighbours may overlap by a sample, so the covered end must not move
        // backwards when a span ends inside an earlier one.
        x = std::max(x, end);
      }
      if (x < whole.width) gaps_.push_back({plane, y, x, whole.width - x});
    }
  }
}

MirrorCompositeCanvas::~MirrorCompositeCanvas() {
  for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
}

MirrorCompositeCanvas::Rect MirrorCompositeCanvas::inPlane(const Rect& rect, int plane) {
  if (plane == 0) return rect;
  // Every chroma sample that any of the rectangle's pixels uses.
  const int x0 = rect.x / 2, y0 = rect.y / 2;
  // The end is rounded up and the start down. A rectangle at x 3 of width 5 holds pixels 3 to 7,
  // which gives x0 = 1 and x1 = 4: chroma samples 1 to 3. A left neighbour at x 0 of width 3 gets
  // samples 0 and 1, so both own sample 1.
  const int x1 = (rect.x + rect.width + 1) / 2, y1 = (rect.y + rect.height + 1) / 2;
  return {x0, y0, x1 - x0, y1 - y0};
}

platform::PixelBufferRef MirrorCompositeCanvas::compose(const platform::PixelBuffer* previous,
                                                        const Pictures& pictures) {
  platform::PixelBufferRef canvas = pool_->take();
  if (!canvas) return nullptr;
  for (const auto& gap : gaps_) fill(*canvas, gap.plane, gap.x, gap.y, gap.width, 1, blackSample[gap.plane]);
  // Both passes below ask this same test, so a tile is either carried over or drawn. A tile missed
  // by both would show whatever the pool buffer held before.
  const auto fresh = [&](std::size_t index) -> const platform::PixelBuffer* {
    const auto found = pictures.find(static_cast<int>(index));
    if (found == pictures.end() || !found->second) return nullptr;
    const auto& picture = *found->second;
    if (picture.format() != platform::PixelFormat::yuv420p || picture.width() <= 0 || picture.height() <= 0) {
      return nullptr;
    }
    return &picture;
  };
  // Tiles without news first, so that an edge's shared chroma comes from
  // the newer picture beside it.
  for (std::size_t index = 0; index < rects_.size(); ++index) {
    if (!fresh(index)) copy(previous, index, *canvas);
  }
  std::optional<std::chrono::steady_clock::time_point> oldest;
  for (std::size_t index = 0; index < rects_.size(); ++index) {
    if (const auto* picture = fresh(index)) {
      draw(*picture, index, *canvas);
      const auto grabbed = picture->captureInfo().grabbed;
      if (!oldest || grabbed < *oldest) oldest = grabbed;
    }
  }
  // The canvas is as old as the oldest picture drawn into it.
  if (oldest) canvas->setCaptureInfo({*oldest, {}, {}, {}});
  return canvas;
}

// Reads the previous canvas at this canvas's own coordinates without a bounds check, so `previous`
// must come from the same layout.
void MirrorCompositeCanvas::copy(const platform::PixelBuffer* previous, std::size_t index,
                                 platform::PixelBuffer& canvas) {
  for (int plane = 0; plane < 3; ++plane) {
    const Rect r = inPlane(rects_[index], plane);
    if (!previous) {
      fill(canvas, plane, r.x, r.y, r.width, r.height, blackSample[plane]);
      continue;
    }
    for (int y = r.y; y < r.y + r.height; ++y) {
      std::memcpy(canvas.row(plane, y) + r.x, previous->row(plane, y) + r.x,
                  static_cast<std::size_t>(r.width));
    }
  }
}

void MirrorCompositeCanvas::draw(const platform::PixelBuffer& picture, std::size_t index,
                                 platform::PixelBuffer& canvas) {
  const Rect& rect = rects_[index];
  // Tile captures round odd sides up to even: one extra column or row is
  // cut off rather than paid for with a full rescale.
  const int extraX = picture.width() - rect.width, extraY = picture.height() - rect.height;
  if ((extraX == 0 || extraX == 1) && (extraY == 0 || extraY == 1)) {
    for (int plane = 0; plane < 3; ++plane) {
      const Rect r = inPlane(rect, plane);
      // A rectangle on an odd column can span one chroma sample more than its picture has: x 1 and
      // width 100 span 51 samples, a picture 100 wide has 50. The minimum keeps the read inside
      // the picture's plane.
      const int width = std::min(r.width, picture.planeWidth(plane));
      const int height = std::min(r.height, picture.planeHeight(plane));
      for (int y = 0; y < height; ++y) {
        std::memcpy(canvas.row(plane, r.y + y) + r.x, picture.row(plane, y), static_cast<std::size_t>(width));
      }
    }
    return;
  }
  // A tile's pictures keep their size; one of a new size needs a new scaler.
  SwsContext*& scaler = scalers_[index];
  // The context itself remembers the size it was built for, so that is read back here instead of
  // being kept in a second field. The target size never changes for a tile.
  std::int64_t fromWidth = 0, fromHeight = 0;
  if (scaler) {
    av_opt_get_int(scaler, "srcw", 0, &fromWidth);
    av_opt_get_int(scaler, "srch", 0, &fromHeight);
  }
  if (!scaler || fromWidth != picture.width() || fromHeight != picture.height()) {
    // Freeing null does nothing, so the first use needs no special case. `scaler` refers to the
    // slot in scalers_: a failed build leaves null there, and the next draw that needs scaling
    // tries again.
    sws_freeContext(scaler);
    scaler = makeScaler(picture.width(), picture.height(), rect.width, rect.height);
  }
  if (!scaler) {
    // Only when out of memory: a black tile rather than an older canvas's pixels.
    for (int plane = 0; plane < 3; ++plane) {
      const Rect r = inPlane(rect, plane);
      fill(canvas, plane, r.x, r.y, r.width, r.height, blackSample[plane]);
    }
    return;
  }
  const std::uint8_t* source[3] = {picture.plane(0), picture.plane(1), picture.plane(2)};
  const int sourceStrides[3] = {static_cast<int>(picture.stride(0)), static_cast<int>(picture.stride(1)),
                                static_cast<int>(picture.stride(2))};
  std::uint8_t* destination[3];
  int destinationStrides[3];
  for (int plane = 0; plane < 3; ++plane) {
    const Rect r = inPlane(rect, plane);
    // The pointers start at the tile's corner while the strides stay those of the whole canvas, so
    // the scaler steps over the neighbouring tiles from row to row.
    destination[plane] = canvas.row(plane, r.y) + r.x;
    destinationStrides[plane] = static_cast<int>(canvas.stride(plane));
  }
  sws_scale(scaler, source, sourceStrides, 0, picture.height(), destination, destinationStrides);
}

}  // namespace velmoria
