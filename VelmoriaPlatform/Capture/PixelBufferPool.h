#pragma once

#include "VelmoriaPlatform/Capture/PixelBuffer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmoria::platform {

// Hands out PixelBuffers of one format and size and takes them back when
// their last reference is released (from any thread), keeping up to
// `keepFree` of them for reuse. A buffer still referenced is never handed out
// again. Buffers may outlive the pool; they are then freed on release.
class PixelBufferPool {
 public:
  // Makes the memory for one buffer of `byteCount` bytes; none on failure.
  using Allocate = std::function<std::unique_ptr<PixelMemory>(std::size_t byteCount)>;

  // Buffers laid out as PixelBuffer::layout says. Without `allocate`, heap
  // memory aligned to 64 bytes.
  static std::shared_ptr<PixelBufferPool> create(PixelFormat format, int width, int height,
                                                 std::size_t keepFree = 4, Allocate allocate = {});

  PixelFormat format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // A free buffer, or a new one; none when the size is refused or the memory
  // cannot be made. Contents are whatever the buffer held last; its
  // CaptureInfo is cleared.
  std::shared_ptr<PixelBuffer> take();

  // Buffers waiting for reuse (for tests and diagnostics).
  std::size_t freeCount() const;

  // Buffers handed out and not yet released.
  std::size_t inUseCount() const;

  // Heap memory aligned to 64 bytes, zero-filled; none when out of memory.
  static std::unique_ptr<PixelMemory> heapMemory(std::size_t byteCount);

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> free;
    std::size_t keepFree = 0;
    std::size_t inUse = 0;
  };

  PixelBufferPool(PixelFormat format, int width, int height, std::size_t keepFree, Allocate allocate);
  static void giveBack(const std::weak_ptr<State>& state, PixelBuffer* buffer);

  const PixelFormat format_;
  const int width_;
  const int height_;
  const Allocate allocate_;
  const std::shared_ptr<State> state_;
};

}  // namespace velmoria::platform
