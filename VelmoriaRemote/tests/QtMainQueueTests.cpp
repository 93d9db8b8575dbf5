// The application's main queue: work from any thread runs on the main
// thread, in posting order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <mutex>
#include <thread>
#include <vector>

#include "VelmoriaRemote/QtMainQueue.h"

namespace velmoria {
namespace {

TEST(QtMainQueueTest, RunsWorkFromAnyThreadOnTheMainThreadInOrder) {
  QtMainQueue main;
  EXPECT_TRUE(main.isMainThread());
  std::vector<int> order;
  bool allOnMain = true;
  std::thread worker([&] {
    EXPECT_FALSE(main.isMainThread());
    for (int i = 0; i < 100; ++i) {
      main.post([&, i] {
        allOnMain = allOnMain && main.isMainThread();
        order.push_back(i);
      });
    }
  });
  worker.join();
  main.post([&] { order.push_back(100); });
  EXPECT_TRUE(order.empty()) << "nothing runs inside post()";
  QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(101), 10000);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(allOnMain);
}

}  // namespace
}  // namespace velmoria
