// The keep-awake switch of the general settings against a fake logind on a
// private bus: switching it on while sharing takes the idle lock, off gives
// it back; with no power service answering, the row says that it cannot
// keep the computer awake.
#include <gtest/gtest.h>

// GLib's headers use "signals" as a name: they come before Qt's, which make
// it a keyword.
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

#include <QTest>

#include <memory>

#include "VelmoriaRemote/App/GeneralSection.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacSwitch.h"

namespace velmoria {
namespace {

using platform::testing::FakeLogind;
using platform::testing::PrivateBus;

TEST(GeneralSectionKeepAwakeTest, TheSwitchTakesAndGivesBackTheIdleLock) {
  const std::string reason = PrivateBus::skipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  PrivateBus bus;
  FakeLogind logind(bus.address());
  testing::HostModelRig rig;
  rig.power.buses.system = bus.address();
  rig.defaults->set(HostModel::enabledKey, true);
  auto model = rig.make();
  GeneralSection section(model, rig.defaults, [] {
    return LoginItem([] { return LoginItem::Status::notRegistered; }, [] {}, [] {}, [] {});
  });
  section.show();
  ASSERT_TRUE(model->isOn());
  EXPECT_EQ(logind.requests().size(), 0u);

  QTest::mouseClick(section.keepAwakeSwitch(), Qt::LeftButton);
  ASSERT_EQ(logind.requests().size(), 1u);
  EXPECT_EQ(logind.requests()[0].what, "sleep:idle");
  EXPECT_TRUE(logind.isHeld(0));
  EXPECT_EQ(rig.defaults->boolValue(HostModel::keepAwakeKey), true);

  QTest::mouseClick(section.keepAwakeSwitch(), Qt::LeftButton);
  EXPECT_TRUE(logind.waitReleased(0));
  EXPECT_FALSE(section.keepAwakeSwitch()->isOn());
  EXPECT_EQ(rig.defaults->boolValue(HostModel::keepAwakeKey), false);
}

TEST(GeneralSectionKeepAwakeTest, WithoutAPowerServiceTheRowSaysItCannotKeepTheComputerAwake) {
  const std::string reason = PrivateBus::skipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  // A bus with neither logind nor a screen saver on it.
  PrivateBus bus;
  testing::HostModelRig rig;
  rig.power.buses.system = bus.address();
  rig.power.buses.session = bus.address();
  auto model = rig.make();
  GeneralSection section(model, rig.defaults, [] {
    return LoginItem([] { return LoginItem::Status::notRegistered; }, [] {}, [] {}, [] {});
  });
  section.show();
  const QString detail = section.keepAwakeRow()->subtitle().value_or("");

  // Keep awake on while sharing is off: nothing is tried yet.
  QTest::mouseClick(section.keepAwakeSwitch(), Qt::LeftButton);
  EXPECT_TRUE(section.keepAwakeSwitch()->isOn());
  EXPECT_FALSE(model->cannotKeepAwake());
  EXPECT_EQ(section.keepAwakeRow()->subtitle(), detail);

  // Sharing on: the assertion is tried and fails, and the row says so.
  model->setOn(true);
  EXPECT_TRUE(model->cannotKeepAwake());
  const QString says = section.keepAwakeRow()->subtitle().value_or("");
  EXPECT_NE(says, detail);
  EXPECT_TRUE(says.contains("cannot keep this computer awake")) << says.toStdString();
  EXPECT_TRUE(section.keepAwakeSwitch()->isOn());

  // Switched off, it promises nothing and the row reads as before.
  QTest::mouseClick(section.keepAwakeSwitch(), Qt::LeftButton);
  EXPECT_FALSE(model->cannotKeepAwake());
  EXPECT_EQ(section.keepAwakeRow()->subtitle(), detail);
}

}  // namespace
}  // namespace velmoria
