/*
 * Checks how pixel buffers are laid out in memory and how a pool recycles them. A pool made for
 * one format and size hands out shared references through take(); dropping the last one returns
 * the buffer to the free list or frees it. The tests therefore steer the pool by resetting
 * references, then read inUseCount() and freeCount().
 */
#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>

#include "VelmoriaPlatform/Capture/CapturePacer.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

TEST(PixelBufferPoolTests, BuffersAreLaidOutAsTheServerAndTheEncoderExpect) {
  // Packed rows padded to 4 bytes as X pads them; 4:2:0 planes with rows
  // padded to 64 bytes, chroma rounded up, and spare bytes at the end.
  struct Case {
    PixelFormat format;
    int width, height;
    std::vector<std::size_t> strides;
    std::vector<int> planeWidths, planeHeights;
    std::size_t byteCount;
  };
  // An rgb565 row of 3 pixels is 6 bytes, padded to 8, so two rows take 16. At 100 × 11 in 4:2:0
  // the chroma planes are 50 × 6 with a stride of 64, giving 1408 + 768 + 64 spare = 2240 bytes.
  const Case cases[] = {
      {PixelFormat::bgrx, 20, 10, {80}, {20}, {10}, 800},
      {PixelFormat::xrgb2101010, 3, 2, {12}, {3}, {2}, 24},
      {PixelFormat::rgb565, 3, 2, {8}, {3}, {2}, 16},
      {PixelFormat::yuv420p, 100, 11, {128, 64, 64}, {100, 50, 50}, {11, 6, 6}, 128 * 11 + 64 * 6 * 2 + 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pixelFormatName(c.format)));
    auto buffer = PixelBufferPool::create(c.format, c.width, c.height)->take();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->format(), c.format);
    EXPECT_EQ(buffer->width(), c.width);
    EXPECT_EQ(buffer->height(), c.height);
    ASSERT_EQ(buffer->planeCount(), static_cast<int>(c.strides.size()));
    EXPECT_EQ(buffer->byteCount(), c.byteCount);
    // Where the next plane must start: the buffer's first byte, then just past the rows of the
    // plane before. The spare bytes lie outside this walk.
    const std::uint8_t* end = buffer->data();
    for (int p = 0; p < buffer->planeCount(); ++p) {
      EXPECT_EQ(buffer->stride(p), c.strides[static_cast<std::size_t>(p)]);
      EXPECT_EQ(buffer->planeWidth(p), c.planeWidths[static_cast<std::size_t>(p)]);
      EXPECT_EQ(buffer->planeHeight(p), c.planeHeights[static_cast<std::size_t>(p)]);
      EXPECT_EQ(buffer->plane(p), end) << "planes follow each other";
      EXPECT_EQ(
          reinterpret_cast<std::uintptr_t>(buffer->plane(p)) % (c.format == PixelFormat::yuv420p ? 64 : 4),
          0u);
      EXPECT_EQ(buffer->row(p, 1), buffer->plane(p) + buffer->stride(p));
      end = buffer->plane(p) + buffer->stride(p) * static_cast<std::size_t>(buffer->planeHeight(p));
    }
  }
  EXPECT_FALSE(PixelBuffer::layout(PixelFormat::yuv420p, 32768, 2));
}

TEST(PixelBufferPoolTests, ABufferIsReusedOnlyAfterItsLastReferenceIsReleased) {
  auto pool = PixelBufferPool::create(PixelFormat::bgrx, 4, 4, 2);
  auto pacer = std::make_shared<CapturePacer>(std::chrono::steady_clock::now(), 1ms);
  auto first = pool->take();
  // The test keeps its own pacer alive to the end, so the expired reference checked last shows
  // that recycling cleared the info, not that the pacer went away.
  first->setCaptureInfo({std::chrono::steady_clock::now(), {}, {}, pacer});
  auto holder = first;  // e.g. an encoder still holds it
  const PixelBuffer* firstAddress = first.get();
  first.reset();
  EXPECT_EQ(pool->inUseCount(), 1u);
  auto second = pool->take();
  EXPECT_NE(second.get(), firstAddress);
  EXPECT_EQ(pool->inUseCount(), 2u);

  holder.reset();
  EXPECT_EQ(pool->freeCount(), 1u);
  EXPECT_EQ(pool->inUseCount(), 1u);
  auto third = pool->take();
  EXPECT_EQ(third.get(), firstAddress);
  EXPECT_TRUE(third->captureInfo().pacer.expired());
}

TEST(PixelBufferPoolTests, KeepsAtMostKeepFreeBuffersAndBuffersMayOutliveThePool) {
  auto pool = PixelBufferPool::create(PixelFormat::bgrx, 4, 4, 1);
  auto a = pool->take();
  auto b = pool->take();
  // With room for one free buffer, the first release fills it and the second buffer is freed.
  a.reset();
  b.reset();
  EXPECT_EQ(pool->freeCount(), 1u);

  auto survivor = pool->take();
  survivor->data()[0] = 7;
  pool.reset();
  EXPECT_EQ(survivor->data()[0], 7);
  survivor.reset();  // freed, not returned
}

TEST(PixelBufferPoolTests, ReleasesFromOtherThreadsAreCounted) {
  auto pool = PixelBufferPool::create(PixelFormat::bgrx, 8, 8, 8);
  std::vector<std::shared_ptr<PixelBuffer>> buffers;
  for (int i = 0; i < 8; ++i) buffers.push_back(pool->take());
  std::vector<std::thread> threads;
  // Moving hands each thread the sole reference; a copy left in the vector would keep the buffer
  // in use. The keep limit of 8 equals the number taken, so none is dropped.
  for (auto& buffer : buffers)
    threads.emplace_back([buffer = std::move(buffer)]() mutable { buffer.reset(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pool->inUseCount(), 0u);
  EXPECT_EQ(pool->freeCount(), 8u);
}

TEST(PixelBufferPoolTests, RefusesEmptySizesAndFailedAllocations) {
  EXPECT_EQ(PixelBufferPool::create(PixelFormat::yuv420p, 0, 10)->take(), nullptr);
  EXPECT_EQ(PixelBuffer::create(PixelFormat::bgrx, 10, -1), nullptr);
  // An allocator that yields nothing: the failed take must not be counted as in use.
  auto failing = PixelBufferPool::create(PixelFormat::bgrx, 4, 4, 2,
                                         [](std::size_t) { return std::unique_ptr<PixelMemory>(); });
  EXPECT_EQ(failing->take(), nullptr);
  EXPECT_EQ(failing->inUseCount(), 0u);
}

}  // namespace
}  // namespace velmoria::platform
