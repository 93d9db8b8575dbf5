#include "VelmoriaPlatform/Dispatch/MainThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// Releases the last reference on a thread of its own, as a worker's callback
// that locked its owner would.
void releaseOnWorker(std::shared_ptr<MainThreadResident> resident) {
  std::thread([resident = std::move(resident)]() mutable { resident.reset(); }).join();
}

struct MainThreadCheckLines {
  std::vector<std::string> lines;
  testsupport::ScopedLogSink sink{
      // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): LogSink fixes (module, line)
      [this](LogLevel level, std::string_view module, std::string_view line) {
        if (level == LogLevel::error && module == "dispatch") lines.emplace_back(line);
      }};
};

TEST(MainThreadCheckTests, DestroyedOnTheMainThreadSaysNothing) {
  MainThreadCheckLines log;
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
  MainThreadCheckLines log;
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

}  // namespace
}  // namespace velmoria::platform
