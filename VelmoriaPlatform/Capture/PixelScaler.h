#pragma once

#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

#include <memory>

struct SwsContext;

namespace velmoria::platform {

// Scales pictures to one output size (the content fills it; the aspect ratio
// is not kept), with an area filter when shrinking and a bilinear one when
// growing. Used from one thread at a time.
class PixelScaler {
 public:
  PixelScaler(int width, int height, std::size_t keepFree);
  ~PixelScaler();

  PixelScaler(const PixelScaler&) = delete;
  PixelScaler& operator=(const PixelScaler&) = delete;

  // `source` scaled into a buffer of the output pool; none when the pool has
  // no memory or the scaler cannot be made.
  std::shared_ptr<PixelBuffer> scale(const PixelBuffer& source);

  PixelBufferPool& pool() { return *pool_; }

 private:
  std::shared_ptr<PixelBufferPool> pool_;
  SwsContext* context_ = nullptr;
};

}  // namespace velmoria::platform
