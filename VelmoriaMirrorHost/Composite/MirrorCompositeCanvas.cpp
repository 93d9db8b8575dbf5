#include "VelmoriaMirrorHost/Composite/MirrorCompositeCanvas.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria {

namespace {

constexpr int bytesPerPixel = platform::PixelBuffer::bytesPerPixel;

}  // namespace

MirrorCompositeCanvas::MirrorCompositeCanvas(MirrorCompositeLayout layout,
                                             std::shared_ptr<platform::PixelBufferPool> pool)
    : layout_(std::move(layout)), pool_(std::move(pool)), scalers_(layout_.tiles.size(), nullptr) {
  const int width = static_cast<int>(layout_.width), height = static_cast<int>(layout_.height);
  for (const auto& tile : layout_.tiles) {
    rects_.push_back({static_cast<int>(tile.pixels.x), static_cast<int>(tile.pixels.y),
                      static_cast<int>(tile.pixels.width), static_cast<int>(tile.pixels.height)});
  }
  // Pool buffers come back with older contents; the gaps are cleared on every canvas.
  for (int y = 0; y < height; ++y) {
    std::vector<std::pair<int, int>> covered;
    for (const auto& r : rects_) {
      if (y >= r.y && y < r.y + r.height) covered.emplace_back(r.x, r.x + r.width);
    }
    std::sort(covered.begin(), covered.end());
    int x = 0;
    for (const auto& [begin, end] : covered) {
      if (begin > x) gaps_.push_back({y, x, begin - x});
      x = std::max(x, end);
    }
    if (x < width) gaps_.push_back({y, x, width - x});
  }
}

MirrorCompositeCanvas::~MirrorCompositeCanvas() {
  for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
}

platform::PixelBufferRef MirrorCompositeCanvas::compose(const platform::PixelBuffer* previous,
                                                        const Pictures& pictures) {
  platform::PixelBufferRef canvas = pool_->take();
  if (!canvas) return nullptr;
  for (const auto& gap : gaps_) {
    std::memset(canvas->row(gap.y) + static_cast<std::size_t>(gap.x) * bytesPerPixel, 0,
                static_cast<std::size_t>(gap.width) * bytesPerPixel);
  }
  for (std::size_t index = 0; index < rects_.size(); ++index) {
    const Rect& r = rects_[index];
    const auto picture = pictures.find(static_cast<int>(index));
    if (picture != pictures.end() && picture->second && picture->second->width() > 0 &&
        picture->second->height() > 0) {
      draw(*picture->second, index, *canvas);
      continue;
    }
    // No new picture: the tile keeps what the previous canvas showed.
    const std::size_t offset = static_cast<std::size_t>(r.x) * bytesPerPixel;
    const std::size_t bytes = static_cast<std::size_t>(r.width) * bytesPerPixel;
    for (int y = r.y; y < r.y + r.height; ++y) {
      if (previous) {
        std::memcpy(canvas->row(y) + offset, previous->row(y) + offset, bytes);
      } else {
        std::memset(canvas->row(y) + offset, 0, bytes);
      }
    }
  }
  return canvas;
}

void MirrorCompositeCanvas::draw(const platform::PixelBuffer& picture, std::size_t index,
                                 platform::PixelBuffer& canvas) {
  const Rect& r = rects_[index];
  std::uint8_t* target = canvas.row(r.y) + static_cast<std::size_t>(r.x) * bytesPerPixel;
  // Tile captures round odd sides up to even: one extra column or row is
  // cut off rather than paid for with a full rescale.
  const int extraX = picture.width() - r.width, extraY = picture.height() - r.height;
  if ((extraX == 0 || extraX == 1) && (extraY == 0 || extraY == 1)) {
    for (int y = 0; y < r.height; ++y) {
      std::memcpy(target + canvas.stride() * static_cast<std::size_t>(y), picture.row(y),
                  static_cast<std::size_t>(r.width) * bytesPerPixel);
    }
    return;
  }
  const bool shrinking = picture.width() >= r.width && picture.height() >= r.height;
  scalers_[index] = sws_getCachedContext(scalers_[index], picture.width(), picture.height(), AV_PIX_FMT_BGR0,
                                         r.width, r.height, AV_PIX_FMT_BGR0,
                                         shrinking ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scalers_[index]) {
    // Only when out of memory: a black tile rather than an older canvas's pixels.
    for (int y = 0; y < r.height; ++y) {
      std::memset(target + canvas.stride() * static_cast<std::size_t>(y), 0,
                  static_cast<std::size_t>(r.width) * bytesPerPixel);
    }
    return;
  }
  const std::uint8_t* source[1] = {picture.data()};
  const int sourceStride[1] = {static_cast<int>(picture.stride())};
  std::uint8_t* destination[1] = {target};
  const int destinationStride[1] = {static_cast<int>(canvas.stride())};
  sws_scale(scalers_[index], source, sourceStride, 0, picture.height(), destination, destinationStride);
}

}  // namespace velmoria
