#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "VelmoriaMirrorHost/Displays/MirrorPortalDisplayWatcher.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria {
namespace {

using platform::testing::FakePortal;
using namespace std::chrono_literals;

// The threads the screen tells its watchers on, against a fake portal on a
// private bus (no pictures are taken).
class MirrorPortalScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = platform::testing::PrivateBus::skipReason(); !reason.empty())
      GTEST_SKIP() << reason;
    bus_ = std::make_unique<platform::testing::PrivateBus>();
    portal_ = std::make_unique<FakePortal>(bus_->address(), false);
    portal_->setStreams({{7, "main", 0, 0, 640, 480}});
    screen_ = MirrorPortalScreen::create({bus_->address(), nullptr, nullptr});
  }

  // Asks for the screen; the thread the answer came on.
  std::thread::id request() {
    std::promise<std::thread::id> answered;
    screen_->request([&answered] { answered.set_value(std::this_thread::get_id()); });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.valid() ? future.get() : std::thread::id();
  }

  std::unique_ptr<platform::testing::PrivateBus> bus_;
  std::unique_ptr<FakePortal> portal_;
  std::shared_ptr<MirrorPortalScreen> screen_;
};

// A grant and the desktop's end come from the portal's threads (one of each
// portal session), a release from the thread that calls it: the watchers and
// the answers hear of each on one thread, the screen's, never the caller's.
TEST_F(MirrorPortalScreenTest, AnswersAndWatchersRunOnTheScreensThreadWhoeverMadeTheChange) {
  struct Notices {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return threads.size();
    }
  };
  auto notices = std::make_shared<Notices>();
  const std::uint64_t token = screen_->addWatcher([notices] {
    std::lock_guard lock(notices->mutex);
    notices->threads.push_back(std::this_thread::get_id());
  });
  std::vector<std::thread::id> answers;

  answers.push_back(request());
  ASSERT_TRUE(screen_->screenCaptureAllowed());
  ASSERT_EQ(notices->count(), 1u);
  screen_->release();  // on this thread, as the application's main thread does
  ASSERT_TRUE(testsupport::waitUntil([&] { return notices->count() == 2; }));
  answers.push_back(request());
  ASSERT_EQ(notices->count(), 3u);
  portal_->closeSessions();
  ASSERT_TRUE(testsupport::waitUntil([&] { return notices->count() == 4; }));
  // Asked while granted: answered at once, on the screen's thread too.
  answers.push_back(request());
  answers.push_back(request());
  screen_->removeWatcher(token);

  std::lock_guard lock(notices->mutex);
  const std::thread::id screenThread = notices->threads[0];
  EXPECT_NE(screenThread, std::this_thread::get_id());
  for (std::size_t i = 0; i < notices->threads.size(); ++i)
    EXPECT_EQ(notices->threads[i], screenThread) << "notice " << i << " came on another thread";
  for (std::size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], screenThread) << "answer " << i << " came on another thread";
}

// The desktop ends the session while a display watcher is told of the last
// change: unregister() returns only once that notice returned, and no later
// change reaches the watcher. The notice returns as soon as it sees the
// watcher unregistered (set before unregister() waits).
TEST_F(MirrorPortalScreenTest, NoDisplayNoticeRunsOnceUnregisterReturned) {
  request();
  ASSERT_TRUE(screen_->screenCaptureAllowed());
  struct Notice {
    std::promise<void> began;
    std::atomic<bool> ended = false;
    std::atomic<int> count = 0;
    std::weak_ptr<MirrorPortalDisplayWatcher> watcher;
  };
  auto notice = std::make_shared<Notice>();
  auto watcher = MirrorPortalDisplayWatcher::create(screen_, [notice] {
    if (notice->count++ > 0) return;
    notice->began.set_value();
    testsupport::waitUntil([&] {
      const auto watcher = notice->watcher.lock();
      return !watcher || !watcher->registered();
    });
    notice->ended = true;
  });
  notice->watcher = watcher;

  portal_->closeSessions();
  ASSERT_EQ(notice->began.get_future().wait_for(20s), std::future_status::ready);
  watcher->unregister();
  EXPECT_TRUE(notice->ended) << "unregister() returned while a notice still ran";

  // A new grant is told to the screen's watchers before its answer.
  request();
  EXPECT_EQ(notice->count, 1);
}

}  // namespace
}  // namespace velmoria
