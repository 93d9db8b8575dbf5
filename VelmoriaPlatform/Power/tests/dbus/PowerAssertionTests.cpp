// Keeping the machine awake, against a fake logind and a fake screen saver
// on private buses that the test starts.
#include <gtest/gtest.h>

#include <memory>

#include "VelmoriaPlatform/Power/PowerAssertion.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria::platform {
namespace {

using testing::FakeLogind;
using testing::FakeScreenSaver;
using testing::PrivateBus;

// Gives each test two buses of its own, so logind and the screen saver can be present, missing or
// refusing independently. A skip in SetUp() keeps the test body from running, so the bus pointers
// are not used while null.
class PowerAssertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = PrivateBus::skipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    system_ = std::make_unique<PrivateBus>();
    session_ = std::make_unique<PrivateBus>();
  }

  PowerAssertion::Options options() const {
    return {.buses = {.system = system_->address(), .session = session_->address()},
            .reason = "Sharing the screen with 2 computers"};
  }

  std::unique_ptr<PrivateBus> system_;
  std::unique_ptr<PrivateBus> session_;
};

// The fakes start first because the requests are checked as soon as preventIdleSleep() returns,
// with no waiting.
TEST_F(PowerAssertionTest, HoldsLogindsIdleLockAndTheScreenSaversInhibitionWhileItLives) {
  FakeLogind logind(system_->address());
  FakeScreenSaver screenSaver(session_->address());

  auto assertion = PowerAssertion::preventIdleSleep(options());
  ASSERT_NE(assertion, nullptr);
  ASSERT_EQ(logind.requests().size(), 1u);
  EXPECT_EQ(logind.requests()[0], (FakeLogind::Request{"sleep:idle", "Velmoria Remote",
                                                       "Sharing the screen with 2 computers", "block"}));
  EXPECT_TRUE(logind.isHeld(0));
  ASSERT_EQ(screenSaver.inhibitions().size(), 1u);
  const FakeScreenSaver::Inhibition taken = screenSaver.inhibitions()[0];
  EXPECT_EQ(taken.application, "Velmoria Remote");
  EXPECT_EQ(taken.reason, "Sharing the screen with 2 computers");
  EXPECT_TRUE(taken.active);

  assertion.reset();
  // The closing of logind's pipe is waited for, while the screen saver's entry is read once, right
  // after that. The entry stays in the list with active cleared.
  EXPECT_TRUE(logind.waitReleased(0));
  EXPECT_FALSE(screenSaver.inhibitions()[0].active);
}

TEST_F(PowerAssertionTest, EitherServiceAloneIsEnough) {
  {
    FakeLogind logind(system_->address());
    auto assertion = PowerAssertion::preventIdleSleep(options());  // no screen saver runs
    ASSERT_NE(assertion, nullptr);
    EXPECT_TRUE(logind.isHeld(0));
  }
  {
    // The first fake ended with its block, so the name is free again; a FakeLogind whose name is
    // taken throws.
    FakeLogind logind(system_->address());
    logind.refuseInhibitors();
    FakeScreenSaver screenSaver(session_->address());
    auto assertion = PowerAssertion::preventIdleSleep(options());
    ASSERT_NE(assertion, nullptr);
    // The fake records just the locks it grants, so a refused request leaves this list empty.
    EXPECT_TRUE(logind.requests().empty());
    ASSERT_EQ(screenSaver.inhibitions().size(), 1u);
    EXPECT_TRUE(screenSaver.inhibitions()[0].active);
  }
}

// Covers two ways to get nothing: buses that answer but lack the services, then addresses where no
// bus answers. Both give nullptr rather than an error.
TEST_F(PowerAssertionTest, WithNothingToAskItHoldsNothingAndDoesNotFail) {
  EXPECT_EQ(PowerAssertion::preventIdleSleep(options()), nullptr);  // buses without the services
  PowerAssertion::Options noBuses = options();
  noBuses.buses = {.system = system_->deadAddress(), .session = session_->deadAddress()};
  EXPECT_EQ(PowerAssertion::preventIdleSleep(noBuses), nullptr);
}

}  // namespace
}  // namespace velmoria::platform
