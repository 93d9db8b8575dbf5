// The checks that an object of the main thread, or of one queue, is
// destroyed there, and the owner that makes sure an object of a queue is,
// wherever its last reference goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Dispatch/DestroyedOnQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

namespace velmoria::platform {
namespace {

// An object of the main thread, as the host controller is one.
class MainThreadResident {
 public:
  explicit MainThreadResident(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}
  ~MainThreadResident() { checkDestroyedOnMain(*main_, "MainThreadResident"); }

 private:
  std::shared_ptr<MainQueue> main_;
};

// An object of one queue, as the parts of a host session are; it notes
// whether it ended there.
class QueueResident {
 public:
  QueueResident(std::shared_ptr<DispatchQueue> queue, std::optional<bool>& endedOnQueue)
      : queue_(std::move(queue)), endedOnQueue_(endedOnQueue) {}
  ~QueueResident() {
    checkDestroyedOnQueue(*queue_, "QueueResident");
    endedOnQueue_ = queue_->isCurrent();
  }
  QueueResident(const QueueResident&) = delete;
  QueueResident& operator=(const QueueResident&) = delete;

 private:
  const std::shared_ptr<DispatchQueue> queue_;
  std::optional<bool>& endedOnQueue_;
};

// Releases the last reference on a thread of its own, as a worker's callback
// that locked its owner would.
template <class Resident>
void releaseOnWorker(std::shared_ptr<Resident> resident) {
  std::thread([resident = std::move(resident)]() mutable { resident.reset(); }).join();
}

// The errors the dispatch layer logs meanwhile.
struct DispatchErrorLines {
  std::vector<std::string> lines;
  testsupport::ScopedLogSink sink{
      // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): LogSink fixes (module, line)
      [this](LogLevel level, std::string_view module, std::string_view line) {
        if (level == LogLevel::error && module == "dispatch") lines.emplace_back(line);
      }};
};

TEST(MainThreadCheckTests, DestroyedOnTheMainThreadSaysNothing) {
  DispatchErrorLines log;
  auto loop = std::make_shared<TestMainLoop>();
  { MainThreadResident resident(loop); }
  // Released by a task of the main queue: still the main thread.
  auto posted = std::make_shared<MainThreadResident>(loop);
  loop->post([posted = std::move(posted)]() mutable { posted.reset(); });
  loop->runUntilIdle();
  EXPECT_TRUE(log.lines.empty());
}

#ifdef NDEBUG
TEST(MainThreadCheckTests, DestroyedOffTheMainThreadIsLoggedWithTheName) {
  DispatchErrorLines log;
  auto loop = std::make_shared<TestMainLoop>();
  releaseOnWorker(std::make_shared<MainThreadResident>(loop));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines.front(), "MainThreadResident destroyed off the main thread");
}
#else
TEST(MainThreadCheckTests, DestroyedOffTheMainThreadStopsADebugBuildNamingTheObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto loop = std::make_shared<TestMainLoop>();
        releaseOnWorker(std::make_shared<MainThreadResident>(loop));
      },
      "MainThreadResident destroyed off the main thread");
}
#endif

TEST(QueueThreadCheckTests, DestroyedOnItsQueueSaysNothing) {
  DispatchErrorLines log;
  auto queue = DispatchQueue::create("test.resident");
  std::optional<bool> ended;
  auto resident = std::make_shared<QueueResident>(queue, ended);
  queue->sync([&] { resident.reset(); });
  EXPECT_EQ(ended, std::optional(true));
  EXPECT_TRUE(log.lines.empty());
}

#ifdef NDEBUG
TEST(QueueThreadCheckTests, DestroyedOffItsQueueIsLoggedWithTheNameAndTheQueue) {
  DispatchErrorLines log;
  auto queue = DispatchQueue::create("test.resident");
  std::optional<bool> ended;
  releaseOnWorker(std::make_shared<QueueResident>(queue, ended));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines.front(), "QueueResident destroyed off its queue \"test.resident\"");
}
#else
TEST(QueueThreadCheckTests, DestroyedOffItsQueueStopsADebugBuildNamingTheObjectAndTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::create("test.resident");
        std::optional<bool> ended;
        releaseOnWorker(std::make_shared<QueueResident>(queue, ended));
      },
      "QueueResident destroyed off its queue \"test.resident\"");
}
#endif

// Wherever its last reference goes, the object ends on its queue, and
// letting go returns only once it has ended.
TEST(DestroyedOnQueueTests, TheObjectEndsOnItsQueueBeforeTheLastReleaseReturns) {
  DispatchErrorLines log;
  auto queue = DispatchQueue::create("test.resident");
  auto other = DispatchQueue::create("test.other");
  const struct {
    std::string where;
    std::function<void(std::shared_ptr<QueueResident>&)> release;
  } places[] = {
      {"the test's thread", [](auto& resident) { resident.reset(); }},
      {"a thread of its own", [](auto& resident) { releaseOnWorker(std::move(resident)); }},
      {"another queue", [&](auto& resident) { other->sync([&] { resident.reset(); }); }},
      {"its own queue", [&](auto& resident) { queue->sync([&] { resident.reset(); }); }},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    std::optional<bool> ended;
    auto resident = destroyedOnQueue(new QueueResident(queue, ended), queue);
    place.release(resident);
    EXPECT_EQ(ended, std::optional(true));
  }
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace velmoria::platform
