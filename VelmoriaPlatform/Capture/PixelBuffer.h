#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "VelmoriaPlatform/Capture/PixelFormat.h"

namespace velmoria::platform {

class CapturePacer;

// Memory behind a PixelBuffer. The layer that makes a buffer chooses the kind
// (plain heap, or a shared-memory segment the X server writes into).
class PixelMemory {
 public:
  virtual ~PixelMemory() = default;
  virtual std::uint8_t* bytes() = 0;
};

// Where a captured frame came from, for the consumer: when its grab began,
// how long the grab and the conversion took, and the pacer of the capture,
// which the consumer tells when it begins and ends its work on the frame so
// that the next grab is timed to it.
struct CaptureInfo {
  std::chrono::steady_clock::time_point grabbed{};
  std::chrono::nanoseconds grabDuration{0};
  std::chrono::nanoseconds convertDuration{0};
  std::weak_ptr<CapturePacer> pacer;
};

// One picture in one PixelFormat. Rows are top-down. Packed formats have one
// plane whose rows are padded to a multiple of 4 bytes (as the X server
// writes them); yuv420p has three planes, each row padded to a multiple of
// 64 bytes and each plane starting 64-byte aligned in the buffer's memory
// (when the memory is), followed by 64 spare bytes for vector code that reads
// past a row's end.
//
// Buffers travel as std::shared_ptr<PixelBuffer> (PixelBufferRef). A pooled
// buffer returns to its pool only when the last reference is released, so a
// buffer still held (by an encoder, a pending-frame slot, a canvas) is never
// written again. Holders must treat a buffer they receive as read-only; only
// its maker writes it (and its CaptureInfo) before handing it on.
class PixelBuffer {
 public:
  static constexpr int maxPlanes = 3;

  // Where the planes of a buffer of one format and size lie in its memory.
  struct Layout {
    int planes = 0;
    std::array<std::size_t, maxPlanes> offsets{};
    std::array<std::size_t, maxPlanes> strides{};
    std::array<int, maxPlanes> widths{};   // samples per row of each plane
    std::array<int, maxPlanes> heights{};  // rows of each plane
    std::size_t byteCount = 0;             // memory needed, padding included
  };

  // None when width or height is not positive or the size overflows.
  static std::optional<Layout> layout(PixelFormat format, int width, int height);

  // A buffer of its own on the heap (not pooled), zero-filled; none when the
  // size is refused (see layout) or memory runs out.
  static std::shared_ptr<PixelBuffer> create(PixelFormat format, int width, int height);

  // `memory` must hold layout(format, width, height)->byteCount bytes, and
  // the size must be one layout() accepts.
  PixelBuffer(PixelFormat format, int width, int height, std::unique_ptr<PixelMemory> memory);

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  PixelFormat format() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int planeCount() const { return layout_.planes; }
  std::size_t byteCount() const { return layout_.byteCount; }

  std::size_t stride(int plane = 0) const { return layout_.strides[static_cast<std::size_t>(plane)]; }
  int planeWidth(int plane) const { return layout_.widths[static_cast<std::size_t>(plane)]; }
  int planeHeight(int plane) const { return layout_.heights[static_cast<std::size_t>(plane)]; }
  const std::uint8_t* plane(int plane) const { return data() + offset(plane); }
  std::uint8_t* plane(int plane) { return data() + offset(plane); }
  const std::uint8_t* row(int plane, int y) const {
    return this->plane(plane) + stride(plane) * static_cast<std::size_t>(y);
  }
  std::uint8_t* row(int plane, int y) {
    return this->plane(plane) + stride(plane) * static_cast<std::size_t>(y);
  }
  // The first plane's row: the only plane of a packed format.
  const std::uint8_t* row(int y) const { return row(0, y); }
  std::uint8_t* row(int y) { return row(0, y); }

  const std::uint8_t* data() const { return memory_->bytes(); }
  std::uint8_t* data() { return memory_->bytes(); }

  // The memory object, for the layer that made the buffer.
  PixelMemory& memory() { return *memory_; }

  // Set by a capture before it hands the frame on.
  const CaptureInfo& captureInfo() const { return captureInfo_; }
  void setCaptureInfo(CaptureInfo info) { captureInfo_ = std::move(info); }

 private:
  std::size_t offset(int plane) const { return layout_.offsets[static_cast<std::size_t>(plane)]; }

  PixelFormat format_;
  int width_;
  int height_;
  Layout layout_;
  std::unique_ptr<PixelMemory> memory_;
  CaptureInfo captureInfo_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

}  // namespace velmoria::platform
