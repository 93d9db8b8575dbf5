// The host model's keep-awake against a fake logind on a private bus: the
// idle lock is held exactly while keep-awake and sharing are both on, and
// given back when the application quits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <memory>

#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"

namespace velmoria {
namespace {

using platform::testing::FakeLogind;
using platform::testing::PrivateBus;

class HostModelKeepAwakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = PrivateBus::skipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    bus_ = std::make_unique<PrivateBus>();
    logind_ = std::make_unique<FakeLogind>(bus_->address());
    rig_.power.buses.system = bus_->address();
  }

  std::size_t locks() const { return logind_->requests().size(); }

  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<FakeLogind> logind_;
  testing::HostModelRig rig_;
};

TEST_F(HostModelKeepAwakeTest, TheLockIsHeldOnlyWhileKeepAwakeAndSharingAreBothOn) {
  auto model = rig_.make();
  model->setKeepAwake(true);  // sharing is off: nothing taken
  EXPECT_EQ(rig_.defaults->boolValue(HostModel::keepAwakeKey), true);
  EXPECT_EQ(locks(), 0u);

  model->setOn(true);
  ASSERT_EQ(locks(), 1u);
  EXPECT_EQ(logind_->requests()[0].what, "sleep:idle");
  EXPECT_TRUE(logind_->isHeld(0));
  model->setKeepAwake(true);  // again: still the one lock
  EXPECT_EQ(locks(), 1u);

  model->setKeepAwake(false);
  EXPECT_TRUE(logind_->waitReleased(0));
  EXPECT_EQ(rig_.defaults->boolValue(HostModel::keepAwakeKey), false);

  model->setKeepAwake(true);
  ASSERT_EQ(locks(), 2u);
  model->setOn(false);
  EXPECT_TRUE(logind_->waitReleased(1));
  EXPECT_FALSE(model->sleepBlocker().isHolding());
}

TEST_F(HostModelKeepAwakeTest, BothSettingsStoredOnHoldOneLockFromStartUpUntilTheApplicationQuits) {
  int argc = 1;
  char name[] = "velmoria-remote-tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  rig_.defaults->set(HostModel::enabledKey, true);
  rig_.defaults->set(HostModel::keepAwakeKey, true);
  auto model = rig_.make();
  EXPECT_TRUE(model->keepAwake());
  ASSERT_EQ(locks(), 1u);
  EXPECT_TRUE(logind_->isHeld(0));

  QTimer::singleShot(0, &application, &QCoreApplication::quit);
  QCoreApplication::exec();  // about to quit: the model gives the lock back
  EXPECT_TRUE(logind_->waitReleased(0));
  EXPECT_FALSE(model->sleepBlocker().isHolding());
  EXPECT_TRUE(model->isOn());  // quitting switches nothing
}

}  // namespace
}  // namespace velmoria
