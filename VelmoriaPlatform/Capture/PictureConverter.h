#pragma once

#include <memory>
#include <optional>

#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

struct SwsContext;

namespace velmoria::platform {

// Turns grabbed pictures (any packed format) into 4:2:0 frames of one size,
// the picture scaled to fill it (the aspect ratio is not kept), with an area
// filter when shrinking and a bilinear one otherwise; colours as
// PixelFormat::yuv420p states them. Conversion runs in slices on libswscale's
// threads. Frames come from a pool of the converter. Used from one thread at
// a time.
class PictureConverter {
 public:
  // `threads`: slice threads per conversion; 0 chooses by the frame size
  // (one for small frames, up to four for large ones).
  PictureConverter(int width, int height, std::size_t keepFree, int threads = 0);
  ~PictureConverter();

  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // `source` converted into a new frame of the pool; none when the source is
  // not a packed format, or no frame or converter can be made.
  PixelBufferRef convert(const PixelBuffer& source);

  PixelBufferPool& pool() { return *pool_; }
  int threads() const { return threads_; }

 private:
  bool prepare(const PixelBuffer& source);

  std::shared_ptr<PixelBufferPool> pool_;
  int threads_;
  SwsContext* context_ = nullptr;
  std::optional<PixelFormat> sourceFormat_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
};

}  // namespace velmoria::platform
