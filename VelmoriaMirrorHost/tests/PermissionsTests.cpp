#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

TEST(PermissionsTests, EveryAnswerIsTakenAfresh) {
  bool xtest = true;
  bool screen = false;
  int inputChecks = 0;
  const MirrorPermissions permissions({[&] {
                                         ++inputChecks;
                                         return xtest;
                                       },
                                       [&] { return screen; }});
  EXPECT_TRUE(permissions.inputPostingAllowed());
  EXPECT_TRUE(permissions.accessibilityTrusted());
  EXPECT_FALSE(permissions.screenCaptureAllowed());

  xtest = false;  // withdrawn after a first yes
  screen = true;
  EXPECT_FALSE(permissions.inputPostingAllowed());
  EXPECT_FALSE(permissions.accessibilityTrusted());
  EXPECT_TRUE(permissions.screenCaptureAllowed());
  EXPECT_EQ(inputChecks, 4);

  const MirrorPermissions none({});
  EXPECT_FALSE(none.inputPostingAllowed());
  EXPECT_FALSE(none.screenCaptureAllowed());
}

TEST(PermissionsTests, WithoutADisplayNothingIsAllowed) {
  const MirrorPermissions permissions(MirrorPermissions::displayChecks(":9999"));
  EXPECT_FALSE(permissions.inputPostingAllowed());
  EXPECT_FALSE(permissions.screenCaptureAllowed());
}

// Scheduled work waits here until the test runs it, as the main thread would
// once its delay had passed.
struct FakeSchedule {
  struct Item {
    std::chrono::nanoseconds delay;
    std::function<void()> work;
  };
  std::deque<Item> items;

  MirrorInputTrust::Schedule schedule() {
    return [this](std::chrono::nanoseconds delay, std::function<void()> work) {
      items.push_back({delay, std::move(work)});
    };
  }
  std::chrono::nanoseconds runNext() {
    Item item = std::move(items.front());
    items.pop_front();
    item.work();
    return item.delay;
  }
};

struct TrustFixture {
  FakeSchedule schedule;
  bool trusted = false;
  int reads = 0;
  std::vector<bool> changes;
  std::shared_ptr<MirrorInputTrust> trust = MirrorInputTrust::create(
      1s,
      [this] {
        ++reads;
        return trusted;
      },
      schedule.schedule());
  TrustFixture() {
    trust->onChange = [this](bool value) { changes.push_back(value); };
  }
};

TEST(InputTrustTests, ReadsOnceAtCreationThenEveryIntervalWhileWatching) {
  TrustFixture f;
  EXPECT_EQ(f.reads, 1);
  EXPECT_FALSE(f.trust->isTrusted());
  EXPECT_TRUE(f.schedule.items.empty()) << "nothing runs before watching starts";

  f.trust->setWatching(true);
  f.trust->setWatching(true);
  ASSERT_EQ(f.schedule.items.size(), 1u) << "one round only";
  EXPECT_EQ(f.schedule.runNext(), 0ns) << "the first read of a round is immediate";
  EXPECT_EQ(f.reads, 2);
  ASSERT_EQ(f.schedule.items.size(), 1u);
  EXPECT_EQ(f.schedule.items.front().delay, 1s);

  f.schedule.runNext();  // same answer: nobody is told
  EXPECT_TRUE(f.changes.empty());
  f.trusted = true;
  f.schedule.runNext();
  EXPECT_TRUE(f.trust->isTrusted());
  f.trusted = false;
  f.schedule.runNext();
  EXPECT_EQ(f.changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.reads, 5);
}

TEST(InputTrustTests, StoppingEndsTheRoundAndStartingAgainReadsAtOnce) {
  TrustFixture f;
  f.trust->setWatching(true);
  f.schedule.runNext();
  f.trust->setWatching(false);
  EXPECT_FALSE(f.trust->isWatching());
  f.schedule.runNext();  // the old round's wake finds it stopped
  EXPECT_EQ(f.reads, 2);
  EXPECT_TRUE(f.schedule.items.empty());

  f.trust->setWatching(true);
  ASSERT_EQ(f.schedule.items.size(), 1u);
  EXPECT_EQ(f.schedule.runNext(), 0ns);
  EXPECT_EQ(f.reads, 3);
}

TEST(InputTrustTests, ARoundEndsWhenTheWatcherIsGone) {
  TrustFixture f;
  f.trust->setWatching(true);
  f.schedule.runNext();
  f.trust.reset();
  f.schedule.runNext();
  EXPECT_EQ(f.reads, 2);
  EXPECT_TRUE(f.schedule.items.empty());
}

TEST(InputTrustTests, TheDefaultScheduleRunsOnTheMainQueue) {
  auto loop = std::make_shared<platform::TestMainLoop>();
  platform::MainQueue::setCurrent(loop);
  bool trusted = false;
  int reads = 0;
  auto trust = MirrorInputTrust::create(10ms, [&] {
    ++reads;
    return trusted;
  });
  trust->setWatching(true);
  trusted = true;
  EXPECT_TRUE(loop->runUntil([&] { return trust->isTrusted(); }));
  EXPECT_TRUE(loop->runUntil([&] { return reads >= 3; })) << "reads go on every interval";
  trust->setWatching(false);
  platform::MainQueue::setCurrent(nullptr);
}

}  // namespace
}  // namespace velmoria
