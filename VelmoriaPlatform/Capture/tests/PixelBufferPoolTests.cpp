#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmoria::platform {
namespace {

TEST(PixelBufferPoolTests, HandsOutPackedBuffersOfItsSize) {
  auto pool = PixelBufferPool::create(20, 10);
  auto buffer = pool->take();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->width(), 20);
  EXPECT_EQ(buffer->height(), 10);
  EXPECT_EQ(buffer->stride(), 80u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data()) % 64, 0u);
  EXPECT_EQ(buffer->row(3), buffer->data() + 240);
}

TEST(PixelBufferPoolTests, ABufferIsReusedOnlyAfterItsLastReferenceIsReleased) {
  auto pool = PixelBufferPool::create(4, 4, 2);
  auto first = pool->take();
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
}

TEST(PixelBufferPoolTests, KeepsAtMostKeepFreeBuffersAndBuffersMayOutliveThePool) {
  auto pool = PixelBufferPool::create(4, 4, 1);
  auto a = pool->take();
  auto b = pool->take();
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
  auto pool = PixelBufferPool::create(8, 8, 8);
  std::vector<std::shared_ptr<PixelBuffer>> buffers;
  for (int i = 0; i < 8; ++i) buffers.push_back(pool->take());
  std::vector<std::thread> threads;
  for (auto& buffer : buffers)
    threads.emplace_back([buffer = std::move(buffer)]() mutable { buffer.reset(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pool->inUseCount(), 0u);
  EXPECT_EQ(pool->freeCount(), 8u);
}

TEST(PixelBufferPoolTests, RefusesEmptySizesAndFailedAllocations) {
  EXPECT_EQ(PixelBufferPool::create(0, 10)->take(), nullptr);
  EXPECT_EQ(PixelBuffer::create(10, -1), nullptr);
  auto failing = PixelBufferPool::create(4, 4, 2, [](std::size_t) { return std::unique_ptr<PixelMemory>(); });
  EXPECT_EQ(failing->take(), nullptr);
  EXPECT_EQ(failing->inUseCount(), 0u);
}

}  // namespace
}  // namespace velmoria::platform
