/*
 * Scales a picture into a pooled buffer with libswscale, keeping the scaling context from one call
 * to the next.
 */
#include "VelmoriaPlatform/Capture/PixelScaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria::platform {

PixelScaler::PixelScaler(int width, int height, std::size_t keepFree)
    : pool_(PixelBufferPool::create(width, height, keepFree)) {}

PixelScaler::~PixelScaler() {
  sws_freeContext(context_);
}

std::shared_ptr<PixelBuffer> PixelScaler::scale(const PixelBuffer& source) {
  // Both sides must be at least the output's; one smaller side selects the bilinear filter.
  const bool shrinking = source.width() >= pool_->width() && source.height() >= pool_->height();
  // Returns the same context while the parameters match; otherwise it frees the old one and makes
  // another, so the result must replace context_, even when null.
  context_ = sws_getCachedContext(context_, source.width(), source.height(), AV_PIX_FMT_BGR0, pool_->width(),
                                  pool_->height(), AV_PIX_FMT_BGR0, shrinking ? SWS_AREA : SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
  if (context_ == nullptr) return nullptr;
  std::shared_ptr<PixelBuffer> output = pool_->take();
  if (!output) return nullptr;
  const std::uint8_t* sourcePlanes[1] = {source.data()};
  const int sourceStrides[1] = {static_cast<int>(source.stride())};
  std::uint8_t* outputPlanes[1] = {output->data()};
  const int outputStrides[1] = {static_cast<int>(output->stride())};
  // Slice start 0 and the full height pass the whole picture in one call.
  sws_scale(context_, sourcePlanes, sourceStrides, 0, source.height(), outputPlanes, outputStrides);
  return output;
}

}  // namespace velmoria::platform
