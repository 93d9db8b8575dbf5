#pragma once

#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"
#include "VelmoriaPlatform/Capture/XConnection.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmoria::platform {

// Reads rectangles of drawables into pooled buffers: through MIT-SHM segments
// the server writes into (the buffers are those segments), or with plain
// GetImage when shared memory cannot be attached (a remote server). Used from
// one thread at a time.
class XImageGrabber {
 public:
  XImageGrabber(std::shared_ptr<XConnection> connection, std::size_t keepFree);

  // The rectangle (x, y, width, height) of `drawable`, whose pixels are in
  // packed `format` (XConnection::pixelFormat of its depth); none when the
  // server refuses (the drawable is gone or the rectangle leaves it) or
  // memory runs out.
  std::shared_ptr<PixelBuffer> grab(xcb_drawable_t drawable, PixelFormat format, std::int16_t x,
                                    std::int16_t y, std::uint16_t width, std::uint16_t height);

 private:
  void preparePool(PixelFormat format, int width, int height);
  static std::unique_ptr<PixelMemory> sharedMemory(const std::shared_ptr<XConnection>& connection,
                                                   std::size_t byteCount);
  bool grabShared(PixelBuffer& buffer, xcb_drawable_t drawable, std::int16_t x, std::int16_t y);
  bool grabPlain(PixelBuffer& buffer, xcb_drawable_t drawable, std::int16_t x, std::int16_t y);

  const std::shared_ptr<XConnection> connection_;
  const std::size_t keepFree_;
  bool useShm_;
  std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace velmoria::platform
