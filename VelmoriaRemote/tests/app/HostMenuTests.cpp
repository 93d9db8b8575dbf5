// The menu-bar item's menu over a host model driven by a scripted
// controller: its items per state, and what choosing them does.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "VelmoriaRemote/App/HostMenu.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"

namespace velmoria {
namespace {

// A viewer as the controller publishes it. The tests vary only the id and the pair; the other
// fields stay fixed.
MirrorHostConnection seat(int id, std::optional<Bytes> pair = std::nullopt) {
  return {
      .id = id, .requestID = std::nullopt, .pair = std::move(pair), .controls = false, .allowsInput = true};
}

// Keeps the order of the actions, so comparing the result checks the menu's order as well as its
// content.
std::vector<std::string> names(const QList<QAction*>& actions) {
  std::vector<std::string> result;
  for (const QAction* action : actions) result.push_back(action->objectName().toStdString());
  return result;
}

// Searches hidden actions too, which lets a test ask for an item and find it invisible. Gives null
// for an unknown name, and the callers use the result unchecked, so the name must be one the menu
// has.
QAction* action(const HostMenu& menu, const char* name) {
  for (QAction* action : menu.menu()->actions()) {
    if (action->objectName() == name) return action;
  }
  return nullptr;
}

class HostMenuTest : public ::testing::Test {
 protected:
  testing::HostModelRig rig_;
  std::vector<std::string> opened_;
  int updateChecks_ = 0;

  // Without updates the callback stays an empty std::function, and the menu then shows no update
  // item. The callbacks capture the fixture, so the menu must not outlive it.
  std::unique_ptr<HostMenu> make(const std::shared_ptr<HostModel>& model, bool withUpdates = true) {
    std::function<void()> check;
    if (withUpdates) check = [this] { ++updateChecks_; };
    // The id comes as a view, so it is stored as a string of its own.
    return std::make_unique<HostMenu>(model, check,
                                      [this](std::string_view id) { opened_.emplace_back(id); });
  }
};

// Switching on changes only the check mark: the first two cases list the same items. The message
// and the disconnect item appear with the viewers.
TEST_F(HostMenuTest, TheItemsPerState) {
  struct Case {
    const char* what;
    bool on;
    std::size_t viewers;
    bool withUpdates;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"off, nobody connected",
       false,
       0,
       true,
       {"hostToggleTitle", "separator", "hostMenuOpenWindow", "hostMenuUpdate", "hostMenuQuit"}},
      {"on, nobody connected",
       true,
       0,
       true,
       {"hostToggleTitle", "separator", "hostMenuOpenWindow", "hostMenuUpdate", "hostMenuQuit"}},
      {"on, two connected",
       true,
       2,
       true,
       {"hostToggleTitle", "hostConnectedMessage", "hostDisconnect", "separator", "hostMenuOpenWindow",
        "hostMenuUpdate", "hostMenuQuit"}},
      {"no update callback",
       true,
       0,
       false,
       {"hostToggleTitle", "separator", "hostMenuOpenWindow", "hostMenuQuit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = rig_.make();
    model->setOn(c.on);
    auto menu = make(model, c.withUpdates);
    // The controller is shared by all cases, so the seats of the case before must go first.
    // Otherwise the two viewers of the third case would still be there in the fourth.
    rig_.controller->published.clear();
    for (std::size_t index = 0; index < c.viewers; ++index)
      rig_.controller->published.push_back(seat(int(index)));
    rig_.controller->publish();
    EXPECT_EQ(names(menu->shownActions()), c.items);
    EXPECT_EQ(action(*menu, "hostToggleTitle")->isChecked(), c.on);
    if (c.viewers > 0) {
      // The message is there to be read, not chosen.
      EXPECT_FALSE(action(*menu, "hostConnectedMessage")->isEnabled());
    }
  }
}

TEST_F(HostMenuTest, TheItemsFollowTheModelAndActOnIt) {
  auto model = rig_.make();
  auto menu = make(model);
  QAction* toggle = action(*menu, "hostToggleTitle");

  // trigger() takes the same path as a user's choice, so the model has to change first and the
  // check mark with it.
  toggle->trigger();
  EXPECT_TRUE(model->isOn());
  EXPECT_TRUE(toggle->isChecked());
  model->setOn(false);  // switched elsewhere: the check mark follows
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(model->isOn());

  // One viewer with a pair and one without, and ids that leave a gap: disconnecting must reach
  // both kinds.
  rig_.controller->published = {seat(0, testsupport::sequence(1, 16)), seat(3)};
  rig_.controller->publish();
  ASSERT_TRUE(action(*menu, "hostDisconnect")->isVisible());
  action(*menu, "hostDisconnect")->trigger();
  // The request reaches the controller through the rig's main queue, so the queue has to run
  // before the record is read.
  rig_.main->runUntilIdle();
  // One call carrying two seats, not a call for each seat.
  ASSERT_EQ(rig_.controller->disconnects.size(), 1u);  // every viewer at once
  EXPECT_EQ(rig_.controller->disconnects[0].seats.size(), 2u);
  // The scripted controller only records the request. The items hide when an empty list is
  // published, not when the disconnect item is chosen.
  rig_.controller->published.clear();
  rig_.controller->publish();
  EXPECT_FALSE(action(*menu, "hostDisconnect")->isVisible());
  EXPECT_FALSE(action(*menu, "hostConnectedMessage")->isVisible());

  action(*menu, "hostMenuOpenWindow")->trigger();
  EXPECT_EQ(opened_, std::vector<std::string>{"main"});
  action(*menu, "hostMenuUpdate")->trigger();
  EXPECT_EQ(updateChecks_, 1);
  EXPECT_EQ(action(*menu, "hostMenuQuit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(HostMenuTest, QuitEndsTheEventLoop) {
  auto model = rig_.make();
  auto menu = make(model);
  // The timer fires once exec() is running, as a quit before that would have no effect. If the
  // item did not quit, exec() would not return and the test would hang instead of failing.
  QTimer::singleShot(0, [&] { action(*menu, "hostMenuQuit")->trigger(); });
  EXPECT_EQ(QCoreApplication::exec(), 0);  // returns only when quit
}

}  // namespace
}  // namespace velmoria
