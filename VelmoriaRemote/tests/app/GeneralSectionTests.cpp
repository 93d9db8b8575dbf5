// The general settings over a host model driven by a scripted controller,
// the login item as the autostart entry in a folder of the test's own, and
// the menu-bar item that follows the same default.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Desktop/AutostartEntry.h"
#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaRemote/App/GeneralSection.h"
#include "VelmoriaRemote/App/MenuBarItem.h"
#include "VelmoriaRemote/App/MenuBarRules.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Words/SharedSetting.h"

namespace velmoria {
namespace {

using Status = LoginItem::Status;

// The row's subtitle whenever no approval is pending; the approval note takes its place.
QString detail() {
  return QStringLiteral("Start Velmoria Remote when you log in.");
}

class GeneralSectionTest : public ::testing::Test {
 protected:
  testing::HostModelRig rig_;
  // Must stay below `rig_`: members are initialised in the order of their declaration, and this
  // one reads the rig's root.
  std::filesystem::path autostart_ = rig_.root / "autostart" / platform::AutostartEntry::fileName;
  // The command lines the desktop opener was asked to start, recorded here instead of being run.
  std::vector<std::vector<std::string>> launched_;

  // The real login item over the test's autostart folder.
  GeneralSection::MakeLoginItem autostartItem() {
    // Each call builds a new item over the same path, so the state lives in the autostart file and
    // not in the item. The function captures the fixture, which must outlive the section using it.
    return [this] {
      return LoginItem(platform::AutostartEntry(autostart_),
                       platform::DesktopOpener(
                           [this](const std::vector<std::string>& argv) { launched_.push_back(argv); }));
    };
  }
};

// A full round trip through real mouse clicks: the first writes the entry, the second removes the
// file altogether instead of marking it disabled.
TEST_F(GeneralSectionTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
  auto model = rig_.make();
  GeneralSection section(model, rig_.defaults, autostartItem());
  EXPECT_EQ(section.openAtLoginRow()->subtitle(), detail());
  section.show();
  EXPECT_FALSE(section.openAtLogin());

  QTest::mouseClick(section.openAtLoginSwitch(), Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(autostart_));
  // Read back through a fresh entry object, so the file's content is checked and not just its
  // existence.
  EXPECT_TRUE(platform::AutostartEntry(autostart_).isEnabled());
  EXPECT_TRUE(section.openAtLogin());
  EXPECT_TRUE(section.openAtLoginSwitch()->isOn());
  // isVisibleTo asks whether the button would show along with the section, so a button hidden on
  // purpose is told apart from one whose window is not on the screen.
  EXPECT_FALSE(section.openSettingsButton()->isVisibleTo(&section));
  EXPECT_TRUE(launched_.empty());  // approval is never asked for here

  QTest::mouseClick(section.openAtLoginSwitch(), Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(autostart_));
  EXPECT_FALSE(section.openAtLogin());
  EXPECT_FALSE(section.openAtLoginSwitch()->isOn());
}

// The entry is written before the section is built. A constructor that read the login item would
// therefore report true at once, while the test expects false until show().
TEST_F(GeneralSectionTest, TheLoginFlagsAreReadWhenShown) {
  platform::AutostartEntry(autostart_).write("/usr/bin/velmoria-remote");
  auto model = rig_.make();
  GeneralSection section(model, rig_.defaults, autostartItem());
  EXPECT_FALSE(section.openAtLogin());  // before the first appearance
  section.show();
  EXPECT_TRUE(section.openAtLogin());
  EXPECT_TRUE(section.openAtLoginSwitch()->isOn());
}

// The login item's states as a platform that asks for approval reports them.
TEST_F(GeneralSectionTest, ApprovalShowsTheNoteAndTheSettingsButton) {
  // The state behind the scripted login item. It is shared by pointer, so the test can change it
  // while the section holds items made from it.
  struct Platform {
    Status status = Status::notRegistered;
    // The status a successful registration leads to; by default it still waits for approval.
    Status onRegister = Status::requiresApproval;
    bool refuse = false;
    int settingsOpened = 0;
  };
  auto platform = std::make_shared<Platform>();
  // The four functions are, in order: read the status, register, unregister, and open the system's
  // settings. Every item made here works on the one shared state.
  const GeneralSection::MakeLoginItem make = [platform] {
    return LoginItem([platform] { return platform->status; },
                     [platform] {
                       // Throws before the status is changed, so a refused registration leaves the
                       // item as it was.
                       if (platform->refuse) throw std::runtime_error("refused");
                       platform->status = platform->onRegister;
                     },
                     [platform] { platform->status = Status::notRegistered; },
                     [platform] { ++platform->settingsOpened; });
  };
  auto model = rig_.make();
  GeneralSection section(model, rig_.defaults, make);
  section.show();

  // Registration moves the status to requiresApproval. The switch counts as on in that state,
  // though the login item is not enabled yet.
  section.setOpenAtLogin(true);  // waits for approval: the settings open at once
  EXPECT_EQ(platform->settingsOpened, 1);
  EXPECT_TRUE(section.openAtLoginSwitch()->isOn());
  EXPECT_TRUE(section.loginNeedsApproval());
  EXPECT_EQ(section.openAtLoginRow()->subtitle(), ui::LoginItemsWords::needsApproval());
  EXPECT_TRUE(section.openSettingsButton()->isVisibleTo(&section));
  // The button opens the settings again, so the count goes from 1 to 2.
  section.openSettingsButton()->click();
  EXPECT_EQ(platform->settingsOpened, 2);

  platform->status = Status::enabled;  // approved in the settings
  // The status is a plain field that announces nothing, so the section shows the old state until
  // it is refreshed.
  section.refreshLogin();
  EXPECT_FALSE(section.loginNeedsApproval());
  EXPECT_EQ(section.openAtLoginRow()->subtitle(), detail());
  EXPECT_FALSE(section.openSettingsButton()->isVisibleTo(&section));

  // Back to pending, with a refresh so that the section knows of it before it is switched off.
  platform->status = Status::requiresApproval;
  section.refreshLogin();
  section.setOpenAtLogin(false);  // off while pending clears both flags
  EXPECT_FALSE(section.openAtLogin());
  EXPECT_FALSE(section.loginNeedsApproval());

  platform->refuse = true;  // a registration that did not take flips back
  // The status is notRegistered after the step above and the registration throws, so the switch
  // must show off again, with the ordinary subtitle and not the approval note.
  section.setOpenAtLogin(true);
  EXPECT_FALSE(section.openAtLoginSwitch()->isOn());
  EXPECT_EQ(section.openAtLoginRow()->subtitle(), detail());
}

// The section and the tray item don't know each other. The click reaches the item through the
// stored default, and a change of the default reaches both.
TEST_F(GeneralSectionTest, TheMenuBarSwitchPersistsAndTheItemFollows) {
  auto model = rig_.make();
  GeneralSection section(model, rig_.defaults, autostartItem());
  // Built without a menu; the item still makes its tray icon.
  MenuBarItem item(model, rig_.defaults, nullptr);
  section.show();
  EXPECT_TRUE(section.menuBarIconSwitch()->isOn());  // nothing stored: shown
  ASSERT_NE(item.trayIcon(), nullptr);

  QTest::mouseClick(section.menuBarIconSwitch(), Qt::LeftButton);
  EXPECT_EQ(rig_.defaults->boolValue(MenuBarRules::showsMenuBarIconKey), false);
  EXPECT_EQ(item.trayIcon(), nullptr);
  // Stored in the file, for the next start.
  EXPECT_EQ(platform::Defaults(rig_.defaults->file()).boolValue(MenuBarRules::showsMenuBarIconKey), false);

  rig_.defaults->set(MenuBarRules::showsMenuBarIconKey, true);  // changed elsewhere: the switch follows
  EXPECT_TRUE(section.menuBarIconSwitch()->isOn());
  EXPECT_NE(item.trayIcon(), nullptr);
}

// The setting works in both directions: the click goes through the model into the defaults, and a
// change made on the model comes back to the switch.
TEST_F(GeneralSectionTest, TheKeepAwakeSwitchIsTheModelsSetting) {
  auto model = rig_.make();
  GeneralSection section(model, rig_.defaults, autostartItem());
  section.show();
  EXPECT_FALSE(section.keepAwakeSwitch()->isOn());
  QTest::mouseClick(section.keepAwakeSwitch(), Qt::LeftButton);
  EXPECT_TRUE(model->keepAwake());
  EXPECT_EQ(rig_.defaults->boolValue(HostModel::keepAwakeKey), true);
  // Set on the model and not through the switch, so the switch has to follow the model's change
  // and can't rely on its own clicks.
  model->setKeepAwake(false);
  EXPECT_FALSE(section.keepAwakeSwitch()->isOn());
}

}  // namespace
}  // namespace velmoria
