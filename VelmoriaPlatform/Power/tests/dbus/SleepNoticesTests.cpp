// Sleep notices against a fake logind served on a private bus that the test
// starts; the machine's own system bus is never used.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Power/SleepNotices.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria::platform {
namespace {

using testing::FakeLogind;
using testing::PrivateBus;
using Request = FakeLogind::Request;

// Fields run what, who, why, mode. The two middle texts repeat the defaults in
// SleepNotices::Options, which start() leaves alone, so changing a default means changing this
// too.
const Request kDelayLock{"sleep", "Velmoria Remote", "Closing remote screens before sleep", "delay"};

// What one subscriber heard: the holds it was given and the wakes.
class Listener {
 public:
  SleepNotices::Handlers handlers() {
    return {[this](std::shared_ptr<SleepHold> hold) {
              std::lock_guard lock(mutex_);
              holds_.push_back(std::move(hold));
              changed_.notify_all();
            },
            [this] {
              std::lock_guard lock(mutex_);
              ++wakes_;
              changed_.notify_all();
            }};
  }

  bool waitForHolds(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holds_.size() >= count; });
  }
  bool waitForWakes(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ >= count; });
  }
  // Gives up the newest hold.
  void releaseHold() {
    std::shared_ptr<SleepHold> hold;
    {
      std::lock_guard lock(mutex_);
      hold = holds_.back();
      holds_.back().reset();
    }
    // Called outside the mutex, and explicitly rather than by dropping the pointer: the work that
    // delivered the hold may still own a copy, as in NoticesRunWhereTheSubscriberDeliversThem, and
    // would keep it from going.
    hold->release();
  }
  std::size_t holdCount() {
    std::lock_guard lock(mutex_);
    return holds_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<SleepHold>> holds_;
  int wakes_ = 0;
};

class SleepNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = PrivateBus::skipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    bus_ = std::make_unique<PrivateBus>();
    logind_ = std::make_unique<FakeLogind>(bus_->address());
  }

  // One hour is far beyond the 10 s waits, so in tests that keep this default a released lock
  // cannot be the limit's doing.
  std::unique_ptr<SleepNotices> start(std::chrono::milliseconds settleLimit = std::chrono::hours(1)) {
    return std::make_unique<SleepNotices>(
        SleepNotices::Options{.systemBus = bus_->address(), .settleLimit = settleLimit});
  }

  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<FakeLogind> logind_;
};

TEST_F(SleepNoticesTest, SleepWaitsForEveryHoldAndTheLockIsTakenAgainOnWake) {
  Listener first, second;  // outlive the notices, which may be calling them
  auto notices = start();
  SleepSubscription a = notices->subscribe(first.handlers());
  SleepSubscription b = notices->subscribe(second.handlers());
  ASSERT_TRUE(notices->isAvailable());
  ASSERT_TRUE(logind_->waitForInhibitors(1));
  // Comparing the whole list also shows that two subscribers share one lock.
  EXPECT_EQ(logind_->requests(), std::vector<Request>{kDelayLock});

  logind_->prepareForSleep(true);
  ASSERT_TRUE(first.waitForHolds(1));
  ASSERT_TRUE(second.waitForHolds(1));
  EXPECT_TRUE(logind_->isHeld(0));

  first.releaseHold();
  second.releaseHold();
  EXPECT_TRUE(logind_->waitReleased(0));

  logind_->prepareForSleep(false);
  EXPECT_TRUE(first.waitForWakes(1));
  EXPECT_TRUE(second.waitForWakes(1));
  // The wake asks for a second lock, which the fake numbers 1; number 0 stays released.
  ASSERT_TRUE(logind_->waitForInhibitors(2));
  EXPECT_EQ(logind_->requests()[1], kDelayLock);
  EXPECT_TRUE(logind_->isHeld(1));
}

// A hold given back is handled before any later notice, so the wake below
// also shows that one hold of two did not give the lock back, and the stale
// hold given back after the wake does not give back the lock of the next
// sleep.
TEST_F(SleepNoticesTest, AWakeBeforeEveryHoldIsBackKeepsTheOneLock) {
  Listener first, second;
  auto notices = start();
  SleepSubscription a = notices->subscribe(first.handlers());
  SleepSubscription b = notices->subscribe(second.handlers());
  ASSERT_TRUE(logind_->waitForInhibitors(1));

  logind_->prepareForSleep(true);
  ASSERT_TRUE(first.waitForHolds(1) && second.waitForHolds(1));
  first.releaseHold();
  logind_->prepareForSleep(false);
  ASSERT_TRUE(first.waitForWakes(1));
  EXPECT_TRUE(logind_->isHeld(0));

  // This hold belongs to round 1. The wake made the round 2 and the next sleep makes it 3, so
  // settle() ignores the release whether it arrives before or after that sleep begins.
  second.releaseHold();
  logind_->prepareForSleep(true);
  // Counts 2 although the first listener released one, since released slots still count.
  ASSERT_TRUE(first.waitForHolds(2) && second.waitForHolds(2));
  EXPECT_TRUE(logind_->isHeld(0));
  // The wake found the lock still held and did not ask for another.
  EXPECT_EQ(logind_->requests().size(), 1u);
}

TEST_F(SleepNoticesTest, TheSettleLimitLetsSleepGoAhead) {
  Listener slow;
  auto notices = start(std::chrono::milliseconds(50));
  SleepSubscription subscription = notices->subscribe(slow.handlers());
  ASSERT_TRUE(logind_->waitForInhibitors(1));

  logind_->prepareForSleep(true);
  ASSERT_TRUE(slow.waitForHolds(1));
  EXPECT_TRUE(logind_->waitReleased(0));  // the hold is still out

  // The limit already set the outstanding count to 0, so settle() returns early and the lock taken
  // on wake stays held.
  slow.releaseHold();  // too late: nothing more happens
  logind_->prepareForSleep(false);
  ASSERT_TRUE(logind_->waitForInhibitors(2));
  EXPECT_TRUE(logind_->isHeld(1));
}

TEST_F(SleepNoticesTest, WithoutSubscribersSleepIsNotDelayed) {
  Listener gone;
  auto notices = start();
  // Cancelling before the sleep leaves no subscriber, so willSleep() gives the lock back at once
  // instead of starting the limit.
  notices->subscribe(gone.handlers()).cancel();
  ASSERT_TRUE(logind_->waitForInhibitors(1));
  logind_->prepareForSleep(true);
  EXPECT_TRUE(logind_->waitReleased(0));
  EXPECT_EQ(gone.holdCount(), 0u);
}

TEST_F(SleepNoticesTest, NoticesRunWhereTheSubscriberDeliversThem) {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  Listener listener;
  auto notices = start();
  // Runs on the notices' own thread and uses the mutex, condition and queue by reference, so those
  // are declared before notices and outlive it.
  SleepSubscription subscription = notices->subscribe(listener.handlers(), [&](std::function<void()> work) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(work));
    posted.notify_all();
  });
  ASSERT_TRUE(logind_->waitForInhibitors(1));

  logind_->prepareForSleep(true);
  std::function<void()> work;
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(10), [&] { return !queue.empty(); }));
    work = std::move(queue.front());
    queue.pop_front();
  }
  // Nothing has reached the listener yet: the notice was just queued, and the hold travels inside
  // work.
  EXPECT_EQ(listener.holdCount(), 0u);
  work();  // on this thread, as a main queue would run it
  EXPECT_EQ(listener.holdCount(), 1u);
  EXPECT_TRUE(logind_->isHeld(0));
  // work still owns a copy of the hold here, so it is the explicit release that gives the lock
  // back, not the last copy going.
  listener.releaseHold();
  EXPECT_TRUE(logind_->waitReleased(0));
}

// The deliver function returns without keeping the work, so the hold's last copy goes with it and
// its destructor counts as a release. The one-hour limit rules out a timeout as the cause.
TEST_F(SleepNoticesTest, AWorkDroppedByItsQueueGivesItsHoldBack) {
  Listener listener;
  auto notices = start();
  SleepSubscription subscription = notices->subscribe(
      listener.handlers(), [](const std::function<void()>&) { /* a queue that has stopped */ });
  ASSERT_TRUE(logind_->waitForInhibitors(1));
  logind_->prepareForSleep(true);
  EXPECT_TRUE(logind_->waitReleased(0));
}

// No sleep is under way here, so the release comes from shutting down and not from a settled hold.
TEST_F(SleepNoticesTest, EndingTheNoticesGivesTheLockBack) {
  auto notices = start();
  ASSERT_TRUE(logind_->waitForInhibitors(1));
  notices.reset();
  EXPECT_TRUE(logind_->waitReleased(0));
}

// Stays outside the fixture, whose SetUp() would put a fake logind on the bus, and so repeats the
// skip check. The first address fails at connecting, the second at finding logind's owner.
// Subscribing is still allowed in both cases.
TEST(SleepNoticesUnavailable, WithoutABusOrWithoutLogindNothingIsAnnounced) {
  const std::string reason = PrivateBus::skipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  PrivateBus bus;  // no logind on it
  for (const std::string& address : {bus.deadAddress(), bus.address()}) {
    Listener listener;
    SleepNotices notices(SleepNotices::Options{.systemBus = address});
    EXPECT_FALSE(notices.isAvailable()) << address;
    SleepSubscription subscription = notices.subscribe(listener.handlers());
  }
}

}  // namespace
}  // namespace velmoria::platform
