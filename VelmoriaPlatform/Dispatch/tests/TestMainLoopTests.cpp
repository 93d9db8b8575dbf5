/*
 * Drives a main loop by hand on the test's own thread: posted tasks wait until runUntilIdle or
 * runUntil runs them, and a dispatch queue reaches the loop through MainQueue::current().
 */
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

TEST(TestMainLoopTests, RunsPostedWorkOnlyWhenDrivenAndInOrder) {
  auto loop = std::make_shared<TestMainLoop>();
  std::vector<int> order;
  loop->post([&] {
    order.push_back(1);
    loop->post([&] { order.push_back(3); });  // posted while running: runs in the same pass
  });
  loop->post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  // The count includes the nested task: 1 queues 3 behind the waiting 2, so three run.
  EXPECT_EQ(loop->runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop->runUntilIdle(), 0u);
}

TEST(TestMainLoopTests, RunUntilWaitsForWorkFromOtherQueues) {
  auto loop = std::make_shared<TestMainLoop>();
  MainQueue::setCurrent(loop);
  auto queue = DispatchQueue::create("test.worker");
  // Starts true so the later EXPECT_FALSE proves the worker wrote it; atomic because that write
  // happens on the queue's thread.
  std::atomic<bool> workerOnMain{true};
  bool mainOnMain = false;
  int delivered = 0;
  queue->after(10ms, [&] {
    workerOnMain = MainQueue::current()->isMainThread();
    MainQueue::current()->post([&] {
      mainOnMain = MainQueue::current()->isMainThread();
      ++delivered;
    });
  });
  EXPECT_TRUE(loop->runUntil([&] { return delivered == 1; }, 10s));
  EXPECT_FALSE(workerOnMain);
  EXPECT_TRUE(mainOnMain);
  // The current main queue outlives this test's scope, so it is cleared for later tests.
  MainQueue::setCurrent(nullptr);
  EXPECT_EQ(MainQueue::current(), nullptr);
}

TEST(TestMainLoopTests, RunUntilGivesUpAtTheTimeout) {
  TestMainLoop loop;
  EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
  // A condition that already holds wins even with no time to wait.
  EXPECT_TRUE(loop.runUntil([] { return true; }, 0ms));
}

}  // namespace
}  // namespace velmoria::platform
