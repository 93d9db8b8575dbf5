// Keep-awake against a fake logind and a fake screen saver on private buses
// that the test starts.
#include <gtest/gtest.h>

#include <memory>

#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"
#include "VelmoriaRemote/Models/SleepBlocker.h"

namespace velmoria {
namespace {

using platform::testing::FakeLogind;
using platform::testing::FakeScreenSaver;
using platform::testing::PrivateBus;

// Drives a SleepBlocker through update calls and reads the effect from the fakes, which record
// what reaches them over the buses. SetUp starts one bus for the system side and one for the
// session side, and options() hands both addresses to the blocker. Each test makes its own fakes,
// so a service can also be missing or come up late.
class SleepBlockerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = PrivateBus::skipReason();
    // The skip returns before the buses exist; the test body, which needs both, does not run then.
    if (!reason.empty()) GTEST_SKIP() << reason;
    system_ = std::make_unique<PrivateBus>();
    session_ = std::make_unique<PrivateBus>();
  }

  platform::PowerAssertion::Options options() const {
    return {.buses = {.system = system_->address(), .session = session_->address()}};
  }

  std::unique_ptr<PrivateBus> system_;
  std::unique_ptr<PrivateBus> session_;
};

TEST_F(SleepBlockerTest, HoldsOneIdleLockFromTheFirstActiveUpdateToTheFirstInactiveOne) {
  FakeLogind logind(system_->address());
  FakeScreenSaver screenSaver(session_->address());
  SleepBlocker blocker(options());

  blocker.update(false);  // nothing held: nothing to give back
  EXPECT_TRUE(logind.requests().empty());

  blocker.update(true);
  blocker.update(true);  // already held: no second lock
  ASSERT_EQ(logind.requests().size(), 1u);
  EXPECT_EQ(logind.requests()[0].what, "sleep:idle");
  EXPECT_EQ(logind.requests()[0].who, "Velmoria Remote");
  EXPECT_EQ(logind.requests()[0].mode, "block");
  EXPECT_TRUE(logind.isHeld(0));
  EXPECT_EQ(screenSaver.inhibitions().size(), 1u);
  EXPECT_TRUE(blocker.isHolding());

  blocker.update(false);
  EXPECT_FALSE(blocker.isHolding());
  EXPECT_TRUE(logind.waitReleased(0));
  EXPECT_FALSE(screenSaver.inhibitions()[0].active);

  blocker.update(true);  // a fresh lock after a release
  // The released first request still counts, so the fresh lock is the second one and has index 1.
  ASSERT_TRUE(logind.waitForInhibitors(2));
  EXPECT_TRUE(logind.isHeld(1));
}

TEST_F(SleepBlockerTest, AnAssertionThatCannotBeTakenIsSilentAndTriedAgainNextTime) {
  SleepBlocker blocker(options());
  blocker.update(true);  // neither service runs yet
  EXPECT_FALSE(blocker.isHolding());

  // Only logind comes up here; with the screen saver still absent, its lock alone is enough for
  // the blocker to count as holding.
  FakeLogind logind(system_->address());
  blocker.update(true);
  EXPECT_TRUE(blocker.isHolding());
  EXPECT_TRUE(logind.isHeld(0));
}

TEST_F(SleepBlockerTest, GoingAwayGivesTheLockBack) {
  FakeLogind logind(system_->address());
  {
    SleepBlocker blocker(options());
    blocker.update(true);
    ASSERT_TRUE(logind.isHeld(0));
  }
  // The fake is declared outside the inner scope, so it outlives the blocker and can see the
  // release.
  EXPECT_TRUE(logind.waitReleased(0));
}

}  // namespace
}  // namespace velmoria
