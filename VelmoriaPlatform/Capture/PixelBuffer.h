#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmoria::platform {

// Memory behind a PixelBuffer. The layer that makes a buffer chooses the kind
// (plain heap, or a shared-memory segment the X server writes into).
class PixelMemory {
 public:
  virtual ~PixelMemory() = default;
  virtual std::uint8_t* bytes() = 0;
};

// One picture: 4 bytes per pixel in memory order blue, green, red, fourth byte
// (FFmpeg's AV_PIX_FMT_BGRA, or AV_PIX_FMT_BGR0 since the fourth byte of a
// captured screen is padding, not opacity); rows top-down, `stride()` bytes
// apart (a multiple of 4, at least 4 × width).
//
// Buffers travel as std::shared_ptr<PixelBuffer>. A pooled buffer returns to
// its pool only when the last reference is released, so a buffer still held
// (by an encoder, a pending-frame slot, a canvas) is never written again.
// Holders must treat a buffer they receive as read-only.
class PixelBuffer {
 public:
  static constexpr int bytesPerPixel = 4;

  // A buffer of its own on the heap (not pooled), rows packed; contents
  // undefined. None when width or height is not positive.
  static std::shared_ptr<PixelBuffer> create(int width, int height);

  PixelBuffer(int width, int height, std::size_t stride, std::unique_ptr<PixelMemory> memory)
      : width_(width), height_(height), stride_(stride), memory_(std::move(memory)) {}

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t stride() const { return stride_; }
  std::size_t byteCount() const { return stride_ * static_cast<std::size_t>(height_); }

  const std::uint8_t* data() const { return memory_->bytes(); }
  std::uint8_t* data() { return memory_->bytes(); }
  const std::uint8_t* row(int y) const { return data() + stride_ * static_cast<std::size_t>(y); }
  std::uint8_t* row(int y) { return data() + stride_ * static_cast<std::size_t>(y); }

  // The memory object, for the layer that made the buffer.
  PixelMemory& memory() { return *memory_; }

 private:
  int width_;
  int height_;
  std::size_t stride_;
  std::unique_ptr<PixelMemory> memory_;
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

}  // namespace velmoria::platform
