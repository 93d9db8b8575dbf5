/*
 * Tests the permission answers, which are asked for anew on each call, and the watcher that reads
 * input trust at intervals and announces a change. Most watcher tests replace time and threads by
 * two queues that the test empties by hand, one for planned reads and one for answers meant for
 * the main thread. The order is therefore fixed and no test of that kind waits. The last test runs
 * the same watcher over a real queue and main loop, to check on which thread each step happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Input/DisplayCapabilities.h"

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
  // Posting input and accessibility share the first check, so two rounds of both make four calls.
  // A remembered answer would make fewer.
  EXPECT_EQ(inputChecks, 4);

  // Checks that were not given count as a no.
  const MirrorPermissions none({});
  EXPECT_FALSE(none.inputPostingAllowed());
  EXPECT_FALSE(none.screenCaptureAllowed());
}

TEST(PermissionsTests, WithoutADisplayNothingIsAllowed) {
  const MirrorPermissions permissions(
      MirrorPermissions::displayChecks(platform::DisplayCapabilities::create({":9999", 2000ms})));
  EXPECT_FALSE(permissions.inputPostingAllowed());
  EXPECT_FALSE(permissions.screenCaptureAllowed());
  // A null display is accepted and allows nothing, just like one that can't be reached.
  const MirrorPermissions none(MirrorPermissions::displayChecks(nullptr));
  EXPECT_FALSE(none.inputPostingAllowed());
}

// Scheduled work waits here until the test runs it: the reads as the read
// queue would once their delay had passed, then the answers as the main
// thread would.
struct FakeSchedule {
  struct Item {
    std::chrono::nanoseconds delay;
    std::function<void()> work;
  };
  std::deque<Item> items;  // off the main thread
  std::deque<std::function<void()>> main;

  MirrorInputTrust::Scheduling scheduling() {
    // The delay is only noted, not waited for, so a test can check which delay was asked for.
    return {[this](std::chrono::nanoseconds delay, std::function<void()> work) {
              items.push_back({delay, std::move(work)});
            },
            [this](std::function<void()> work) { main.push_back(std::move(work)); }};
  }
  // Runs the next read and hands its answer to the main thread; the delay
  // the read waited for.
  std::chrono::nanoseconds runNext() {
    // Taken out before it runs, because a read that goes on watching plans the next one in the
    // same queue.
    Item item = std::move(items.front());
    items.pop_front();
    item.work();
    // A loop, since work run here may queue more of the same.
    while (!main.empty()) {
      auto work = std::move(main.front());
      main.pop_front();
      work();
    }
    return item.delay;
  }
};

// The callbacks hold this, so the fixture must not be copied or moved. The order of the members
// matters too: create() already reads once, so the schedule, the answer and the counter have to
// exist before trust does.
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
      schedule.scheduling());
  ObservationSubscription heard =
      trust->onChange.subscribe([this] { changes.push_back(trust->isTrusted()); });
};

TEST(InputTrustTests, ReadsOnceAtCreationThenEveryIntervalWhileWatching) {
  TrustFixture f;
  EXPECT_EQ(f.reads, 1);
  EXPECT_FALSE(f.trust->isTrusted());
  EXPECT_TRUE(f.schedule.items.empty()) << "nothing runs before watching starts";

  f.trust->setWatching(true);
  // Asking again while watching must not start a second round, which would double the reads.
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
  // One at creation, one at once when watching began, then three more at intervals: unchanged,
  // true and false.
  EXPECT_EQ(f.reads, 5);
}

TEST(InputTrustTests, EveryListenerHearsEachChangeUntilItLetsGo) {
  TrustFixture f;
  std::vector<bool> second;
  ObservationSubscription secondHeard =
      f.trust->onChange.subscribe([&] { second.push_back(f.trust->isTrusted()); });
  f.trust->setWatching(true);
  f.trusted = true;
  f.schedule.runNext();
  // Assigning an empty subscription lets go of the old one, so only the fixture's listener hears
  // the second change.
  secondHeard = {};
  f.trusted = false;
  f.schedule.runNext();
  EXPECT_EQ(f.changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(second, std::vector<bool>{true}) << "a released subscription hears nothing";
}

TEST(InputTrustTests, StoppingEndsTheRoundAndStartingAgainReadsAtOnce) {
  TrustFixture f;
  f.trust->setWatching(true);
  f.schedule.runNext();
  f.trust->setWatching(false);
  EXPECT_FALSE(f.trust->isWatching());
  // Stopping doesn't withdraw the planned wake. It still runs, but must neither read nor plan
  // another, so the count stays at 2.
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
  // The planned wake outlives the watcher, so it must not keep it alive and has to check that it
  // still exists.
  f.schedule.runNext();
  EXPECT_EQ(f.reads, 2);
  EXPECT_TRUE(f.schedule.items.empty());
}

TEST(InputTrustTests, AWatcherReleasedByItsOwnCallbackStopsReading) {
  TrustFixture f;
  // The fixture's listener calls through f.trust, which this test empties during an announcement.
  f.heard.cancel();
  int laterHeard = 0;
  // The last reference goes; a listener after it is still told.
  const ObservationSubscription release = f.trust->onChange.subscribe([&] { f.trust.reset(); });
  const ObservationSubscription later = f.trust->onChange.subscribe([&] { ++laterHeard; });
  f.trust->setWatching(true);
  f.trusted = true;
  f.schedule.runNext();
  EXPECT_FALSE(f.trust);
  EXPECT_EQ(laterHeard, 1);
  // A wake planned before it went finds it gone: no read, nothing further.
  while (!f.schedule.items.empty()) f.schedule.runNext();
  EXPECT_EQ(f.reads, 2);
}

TEST(InputTrustTests, QueueSchedulingReadsOffTheMainThreadAndPublishesOnIt) {
  auto loop = std::make_shared<platform::TestMainLoop>();
  auto readQueue = platform::DispatchQueue::create("test.trust");
  // Atomic because the read queue uses these values while the test's thread sets or checks them.
  std::atomic<bool> trusted = false;
  std::atomic<int> reads = 0;
  std::atomic<int> readsOnMain = 0;
  auto trust = MirrorInputTrust::create(
      10ms,
      [&] {
        ++reads;
        if (loop->isMainThread()) ++readsOnMain;
        return trusted.load();
      },
      MirrorInputTrust::queueScheduling(readQueue, loop));
  // The creator runs on the main thread here, and this count must not rise once watching has
  // begun.
  EXPECT_EQ(readsOnMain, 1) << "the first read is the creator's";
  std::vector<bool> published;
  ObservationSubscription heard = trust->onChange.subscribe([&] {
    EXPECT_TRUE(loop->isMainThread());
    published.push_back(trust->isTrusted());
  });
  trust->setWatching(true);
  trusted = true;
  EXPECT_TRUE(loop->runUntil([&] { return trust->isTrusted(); }));
  EXPECT_TRUE(loop->runUntil([&] { return reads >= 4; })) << "reads go on every interval";
  EXPECT_EQ(readsOnMain, 1);
  EXPECT_EQ(published, std::vector<bool>{true});

  // Released from its own callback while reads are under way: nothing
  // touches it afterwards (ASan would tell).
  heard = trust->onChange.subscribe([&] { trust.reset(); });
  trusted = false;
  EXPECT_TRUE(loop->runUntil([&] { return !trust; }));
  const int after = reads;
  // Waits for a read still running on the queue; the loop then delivers any answer it posted. Only
  // after both is the count final.
  readQueue->sync([] {});
  loop->runUntilIdle();
  EXPECT_LE(reads, after + 1) << "at most the read under way when it went";
}

}  // namespace
}  // namespace velmoria
