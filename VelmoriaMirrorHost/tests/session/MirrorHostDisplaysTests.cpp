// A host session's displays through their own interface: when all displays
// can be composed, and the display watcher's calls, which come on a thread
// of their own: input is blocked there at once, the session ends only on
// its queue, and a watcher never keeps the part alive.
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirrorHost/tests/TestSupport/FakeDisplayWatch.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

const MirrorRemoteDisplay leftDisplay{1, 0, 0, 640, 480, false, true, "Built-in"};
const MirrorRemoteDisplay rightDisplay{2, 640, 0, 800, 600, true, false, "Side"};

class HostDisplaysTest : public ::testing::Test {
 protected:
  // The displays are let go of on their queue, as the session does.
  void TearDown() override { release(); }
  void release() {
    queue_->sync([&] {
      if (displays_) displays_->stop();
      displays_.reset();
    });
  }

  void make(std::vector<MirrorRemoteDisplay> list) {
    release();
    auto shared = std::make_shared<std::vector<MirrorRemoteDisplay>>(std::move(list));
    displays_ = MirrorHostDisplays::create({
        queue_,
        channel_,
        [shared] { return *shared; },
        [](const MirrorCaptureSource&) {
          return std::optional<MirrorRect>(MirrorRect{0, 0, 640, 480});
        },
        watches_.make(),
        inputBlock_,
        3072,
        [ends = ends_](const std::string& reason) {
          std::lock_guard lock(ends->mutex);
          ends->reasons.push_back(reason);
        },
    });
  }
  std::optional<MirrorHostDisplays::Composite> showAll() {
    return queue_->sync([&] { return displays_->showAll(); });
  }
  std::vector<std::string> ends() const {
    std::lock_guard lock(ends_->mutex);
    return ends_->reasons;
  }

  struct Ends {
    std::mutex mutex;
    std::vector<std::string> reasons;
  };
  const std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.host");
  const std::shared_ptr<hosttest::FakeHostChannel> channel_ =
      std::make_shared<hosttest::FakeHostChannel>(queue_);
  const std::shared_ptr<MirrorInputBlock> inputBlock_ = std::make_shared<MirrorInputBlock>();
  const std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
  hosttest::FakeDisplayWatches watches_;
  std::shared_ptr<MirrorHostDisplays> displays_;
};

TEST_F(HostDisplaysTest, AllDisplaysAreComposedOnlyWhenTheirChangesCanBeFollowed) {
  const struct {
    std::string name;
    bool registers;
    std::vector<MirrorRemoteDisplay> displays;
    bool composed;
  } cases[] = {
      {"two displays, watched", true, {leftDisplay, rightDisplay}, true},
      {"a watcher that could not register", false, {leftDisplay, rightDisplay}, false},
      {"no display could be read", true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    watches_.registers = c.registers;
    make(c.displays);
    const auto composite = showAll();
    ASSERT_EQ(composite.has_value(), c.composed);
    EXPECT_EQ(inputBlock_->isBlocked(), false);
    if (!composite) continue;
    EXPECT_EQ(composite->second, rightDisplay.id) << "the main display stands for them";
    EXPECT_EQ(composite->first.tiles.size(), 2u);
    EXPECT_TRUE(composite->first.matches({leftDisplay, rightDisplay}));
  }
}

// The watcher's thread blocks input while the session's queue is still busy;
// the end comes on the queue, and only with all displays composed.
TEST_F(HostDisplaysTest, AReconfigurationBlocksInputOnTheWatchersThreadAndEndsOnTheQueue) {
  for (const bool composed : {false, true}) {
    SCOPED_TRACE(composed ? "composed" : "one display");
    make({leftDisplay, rightDisplay});
    if (composed) {
      ASSERT_TRUE(showAll());
    }
    std::promise<void> release;
    queue_->async([held = release.get_future().share()] { held.wait(); });
    std::thread watcher([&] { watches_.began(); });
    watcher.join();
    EXPECT_EQ(inputBlock_->isBlocked(), composed);
    EXPECT_TRUE(ends().empty()) << "not before the queue ran";
    release.set_value();
    hosttest::settle(queue_);
    EXPECT_EQ(ends(), composed ? std::vector<std::string>{"Display configuration began"}
                               : std::vector<std::string>{});
  }
}

TEST_F(HostDisplaysTest, AWatcherDoesNotKeepThePartAndCallsLateToNoEffect) {
  make({leftDisplay, rightDisplay});
  ASSERT_TRUE(showAll());
  queue_->sync([&] { displays_->captured(leftDisplay.id); });
  std::weak_ptr<MirrorHostDisplays> weak = displays_;
  queue_->sync([&] { displays_ = nullptr; });  // released without a stop: the watcher stays registered
  EXPECT_TRUE(weak.expired());
  ASSERT_EQ(watches_.registered(), 1u);
  std::thread watcher([&] {
    watches_.changed();
    watches_.began();
  });
  watcher.join();
  hosttest::settle(queue_);
  EXPECT_TRUE(ends().empty());
}

}  // namespace
}  // namespace velmoria
