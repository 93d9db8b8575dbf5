#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto releaseWait = 10s;

// Counts the destruction of the closures that captured it.
struct Tracked {
  explicit Tracked(std::atomic<int>* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  std::atomic<int>* destroyed;
};

TEST(DispatchQueueLifetimeTests, ReleasedWithWorkPendingDropsIt) {
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  std::promise<void> started;
  std::promise<void> release;
  auto releaseGate = release.get_future().share();
  {
    auto queue = DispatchQueue::create("test.release");
    queue->async([&, releaseGate] {
      started.set_value();
      releaseGate.wait();
      ++ran;  // the running item finishes
    });
    for (int i = 0; i < 10; ++i) {
      queue->async([&, tracked = std::make_shared<Tracked>(&destroyed)] { ++ran; });
    }
    queue->after(1ms, [&, tracked = std::make_shared<Tracked>(&destroyed)] { ++ran; });
    queue->after(1h, [&, tracked = std::make_shared<Tracked>(&destroyed)] { ++ran; });
    auto timer = queue->makeTimer([&] { ++ran; });
    timer->schedule(1ms, 1ms);
    started.get_future().wait();
    std::this_thread::sleep_for(10ms);  // the delayed work and the timer come due meanwhile
    // The running item finishes only once the release is under way (the
    // last reference gone), however late this thread gets to it.
    const std::weak_ptr<DispatchQueue> watch = queue;
    std::thread releaser([&] {
      while (!watch.expired()) std::this_thread::sleep_for(1ms);
      release.set_value();
    });
    queue.reset();  // waits for the running item only
    releaser.join();
  }
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(destroyed.load(), 12);  // every pending closure was released
}

TEST(DispatchQueueLifetimeTests, ReleasedByItsOwnTaskWithWorkPending) {
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  std::promise<void> finished;
  auto queue = DispatchQueue::create("test.self.release");
  auto holder = std::make_shared<std::shared_ptr<DispatchQueue>>(queue);
  queue.reset();
  std::weak_ptr<DispatchQueue> watch = *holder;
  std::promise<void> go;
  auto goGate = go.get_future().share();
  (*holder)->async([&, holder, goGate] {
    goGate.wait();  // until this thread has stopped using the queue
    (*holder)->async([&, tracked = std::make_shared<Tracked>(&destroyed)] { ++ran; });
    (*holder)->after(1ms, [&, tracked = std::make_shared<Tracked>(&destroyed)] { ++ran; });
    holder->reset();  // the last reference goes on the queue's own thread
    ++ran;
    finished.set_value();
  });
  holder.reset();
  go.set_value();
  auto done = finished.get_future();
  ASSERT_EQ(done.wait_for(releaseWait), std::future_status::ready);
  EXPECT_TRUE(watch.expired());
  // The queue's thread releases the dropped closures as it ends.
  for (int i = 0; i < 1000 && destroyed.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(ran.load(), 1);
}

TEST(DispatchQueueLifetimeTests, TaskHoldingTheLastReferenceReleasesItAfterRunning) {
  std::promise<std::string> label;
  std::weak_ptr<DispatchQueue> watch;
  {
    auto queue = DispatchQueue::create("test.last.ref");
    watch = queue;
    queue->async([&, queue] { label.set_value(DispatchQueue::current()->label()); });
  }
  auto result = label.get_future();
  ASSERT_EQ(result.wait_for(releaseWait), std::future_status::ready);
  EXPECT_EQ(result.get(), "test.last.ref");
  for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(watch.expired());
}

TEST(DispatchQueueLifetimeTests, WorkItemOutlivingItsQueueCanStillBeCancelled) {
  std::shared_ptr<DispatchWorkItem> item;
  {
    auto queue = DispatchQueue::create("test.item.orphan");
    item = queue->after(1h, [] { FAIL() << "ran after its queue was released"; });
  }
  item->cancel();
  EXPECT_TRUE(item->isCancelled());
}

}  // namespace
}  // namespace velmoria::platform
