/*
 * Recycles PixelBuffers through the deleter of the shared_ptr that take() returns. The free list
 * and the in-use count live in a State behind one mutex; the pool owns it and each deleter refers
 * to it weakly. When the last reference to a buffer goes, giveBack() puts it on the free list or
 * frees it.
 */
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

#include <cstdlib>
#include <cstring>

namespace velmoria::platform {

namespace {

// Owns a block from std::aligned_alloc, which std::free must release; delete would be wrong for
// it.
class HeapMemory final : public PixelMemory {
 public:
  explicit HeapMemory(std::uint8_t* bytes) : bytes_(bytes) {}
  ~HeapMemory() override { std::free(bytes_); }
  std::uint8_t* bytes() override { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

}  // namespace

std::unique_ptr<PixelMemory> PixelBufferPool::heapMemory(std::size_t byteCount) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (byteCount + 63) / 64 * 64;
  // Zero bytes round to zero, and a count within 63 of the type's maximum wraps to a small value;
  // both are refused.
  if (rounded == 0 || rounded < byteCount) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded));
  if (bytes == nullptr) return nullptr;
  std::memset(bytes, 0, rounded);
  return std::make_unique<HeapMemory>(bytes);
}

PixelBufferPool::PixelBufferPool(PixelFormat format, int width, int height, std::size_t keepFree,
                                 Allocate allocate)
    : format_(format),
      width_(width),
      height_(height),
      allocate_(std::move(allocate)),
      state_(std::make_shared<State>()) {
  state_->keepFree = keepFree;
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(PixelFormat format, int width, int height,
                                                         std::size_t keepFree, Allocate allocate) {
  return std::shared_ptr<PixelBufferPool>(
      new PixelBufferPool(format, width, height, keepFree, std::move(allocate)));
}

// The lock is held only to touch the State; making and zeroing new memory happens outside it, so
// other threads can release buffers meanwhile.
std::shared_ptr<PixelBuffer> PixelBufferPool::take() {
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->free.empty()) {
      // The buffer returned last is reused first.
      buffer = std::move(state_->free.back());
      state_->free.pop_back();
    }
  }
  if (buffer) {
    // Clears the last frame's timings and pacer reference; the pixels stay.
    buffer->setCaptureInfo({});
  } else {
    const auto layout = PixelBuffer::layout(format_, width_, height_);
    if (!layout) return nullptr;
    auto memory = allocate_ ? allocate_(layout->byteCount) : heapMemory(layout->byteCount);
    if (!memory) return nullptr;
    buffer = std::make_unique<PixelBuffer>(format_, width_, height_, std::move(memory));
  }
  {
    std::lock_guard lock(state_->mutex);
    // Counted only once a buffer exists, so failed calls leave no trace, and before the deleter is
    // attached, so giveBack() always has a count to take off.
    ++state_->inUse;
  }
  std::weak_ptr<State> state = state_;
  return std::shared_ptr<PixelBuffer>(buffer.release(),
                                      [state](PixelBuffer* released) { giveBack(state, released); });
}

// Runs on whichever thread drops the last reference. `owned` is declared before the lock, so a
// surplus buffer is freed after the mutex is released.
void PixelBufferPool::giveBack(const std::weak_ptr<State>& weakState, PixelBuffer* buffer) {
  std::unique_ptr<PixelBuffer> owned(buffer);
  if (auto state = weakState.lock()) {
    std::lock_guard lock(state->mutex);
    --state->inUse;
    // With keepFree 0 nothing is kept, and every take() allocates.
    if (state->free.size() < state->keepFree) state->free.push_back(std::move(owned));
  }
  // Otherwise `owned` frees the buffer here, outside the lock.
}

std::size_t PixelBufferPool::inUseCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->inUse;
}

std::size_t PixelBufferPool::freeCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->free.size();
}

}  // namespace velmoria::platform
