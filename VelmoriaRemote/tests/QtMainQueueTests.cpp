// The application's main queue: work from any thread runs on the main
// thread, in posting order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaRemote/QtMainQueue.h"

namespace velmoria {
namespace {

// The worker is joined before this thread returns to the event loop, so all hundred tasks are
// waiting by then. `order` and `allOnMain` have no lock: the test relies on the tasks running on
// the main thread only.
TEST(QtMainQueueTest, RunsWorkFromAnyThreadOnTheMainThreadInOrder) {
  QtMainQueue main;
  EXPECT_TRUE(main.isMainThread());
  std::vector<int> order;
  bool allOnMain = true;
  std::thread worker([&] {
    EXPECT_FALSE(main.isMainThread());
    for (int i = 0; i < 100; ++i) {
      // `i` is captured by value because the loop has moved on, or ended, by the time the task
      // runs.
      main.post([&, i] {
        allOnMain = allOnMain && main.isMainThread();
        order.push_back(i);
      });
    }
  });
  worker.join();
  // Posted after the join, so 100 must come last: the order holds across posting threads.
  main.post([&] { order.push_back(100); });
  EXPECT_TRUE(order.empty()) << "nothing runs inside post()";
  // Spins the event loop until 101 entries are there: 0 to 99 from the worker and 100 from this
  // thread.
  QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(101), 10000);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(allOnMain);
}

#ifdef NDEBUG
TEST(QtMainQueueTest, AnExceptionLeavingATaskIsLoggedWithTheLabelAndTheQueueGoesOn) {
  struct Line {
    std::string module;
    std::string text;
  };
  std::vector<Line> lines;
  // Held in an optional so that the capture can end before `lines` is read.
  auto capture = std::make_optional<testsupport::ScopedLogSink>(
      [&](platform::LogLevel, std::string_view module, std::string_view line) {
        lines.push_back({std::string(module), std::string(line)});
      });
  QtMainQueue main("test.main");
  bool later = false;
  main.post([] { throw std::runtime_error("main boom"); });
  // An int has no what(), so the log line falls back to a fixed text.
  main.post([] { throw 42; });
  // Posted last: once it has run, both throwing tasks have been dealt with.
  main.post([&] { later = true; });
  QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
  capture.reset();
  const std::vector<std::string> expected = {"main boom", "an exception of unknown type"};
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].module, "dispatch");
    EXPECT_NE(lines[i].text.find("\"test.main\""), std::string::npos) << lines[i].text;
    EXPECT_NE(lines[i].text.find(expected[i]), std::string::npos) << lines[i].text;
  }
}
#else
// The "threadsafe" style runs the test binary afresh for the child process. The queue is made and
// the event loop turned inside the death statement, so the exception ends the child and not the
// test run.
TEST(QtMainQueueTest, AnExceptionLeavingATaskStopsADebugBuildNamingTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        QtMainQueue main("test.main");
        main.post([] { throw std::runtime_error("main boom"); });
        QCoreApplication::processEvents();
      },
      "test.main.*main boom");
}
#endif

}  // namespace
}  // namespace velmoria
