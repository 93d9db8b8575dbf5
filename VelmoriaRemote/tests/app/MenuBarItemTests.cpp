// The menu-bar item over a host model driven by a scripted controller: when
// the tray icon is there, which symbol it shows, and the three lines of the
// "menu-bar" log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <QPainter>
#include <QSystemTrayIcon>

#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"
#include "VelmoriaRemote/App/HostMenu.h"
#include "VelmoriaRemote/App/MenuBarItem.h"
#include "VelmoriaRemote/App/MenuBarRules.h"
#include "VelmoriaRemote/App/PresenceRules.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"

namespace velmoria {
namespace {

using platform::LogLevel;
using platform::LogWriter;

// The viewers differ only by id here; the item cares about how many there are.
MirrorHostConnection viewerSeat(int id) {
  return {.id = id, .requestID = std::nullopt, .pair = std::nullopt, .controls = false, .allowsInput = true};
}

class MenuBarItemTest : public ::testing::Test {
 protected:
  // Set before the test's body, so lines logged while an item is being built are caught as well.
  void SetUp() override {
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): LogSink fixes (level, module, line).
    auto sink = [this](LogLevel, std::string_view module, std::string_view line) {
      // Lines of other modules are left out, so a test can compare the whole list and notice a
      // line too many.
      if (module == MenuBarRules::logModule) lines_.emplace_back(line);
    };
    logSink_.emplace(sink);
  }
  void TearDown() override { logSink_.reset(); }

  // Replaces the published list instead of adding to it: connect(2) and then connect(1) leaves one
  // viewer, and connect(0) publishes an empty list.
  void connect(std::size_t count) {
    rig_.controller->published.clear();
    for (std::size_t index = 0; index < count; ++index)
      rig_.controller->published.push_back(viewerSeat(int(index)));
    rig_.controller->publish();
  }
  // Changes the stored default directly, as any other part of the program might; the item has to
  // notice by itself.
  void wish(bool value) { rig_.defaults->set(MenuBarRules::showsMenuBarIconKey, value); }

  testing::HostModelRig rig_;
  std::vector<std::string> lines_;
  // Declared after `lines_`, which the sink writes to, so it is also destroyed before it.
  std::optional<testsupport::ScopedLogSink> logSink_;
};

// Whatever is not a Boolean counts as true, even 0 or the text "false". A damaged or foreign value
// can't hide the icon; only a stored false does.
TEST(MenuBarRulesTest, TheStoredWishIsABooleanOrTrue) {
  EXPECT_TRUE(MenuBarRules::storedPreference(std::nullopt));
  EXPECT_TRUE(MenuBarRules::storedPreference(platform::DefaultsValue(true)));
  EXPECT_FALSE(MenuBarRules::storedPreference(platform::DefaultsValue(false)));
  EXPECT_TRUE(MenuBarRules::storedPreference(platform::DefaultsValue(0)));  // an integer is no Boolean
  EXPECT_TRUE(MenuBarRules::storedPreference(platform::DefaultsValue(std::string("false"))));
}

// Needs the defaults alone, no item or model. The three calls see nothing stored, then the text
// "no", which is no Boolean and reads as true, then a real false.
TEST_F(MenuBarItemTest, TheLaunchLineReadsTheStoredValue) {
  MenuBarItem::logLaunchPreference(*rig_.defaults);
  rig_.defaults->set(MenuBarRules::showsMenuBarIconKey, std::string("no"));
  MenuBarItem::logLaunchPreference(*rig_.defaults);
  wish(false);
  MenuBarItem::logLaunchPreference(*rig_.defaults);
  EXPECT_EQ(lines_, (std::vector<std::string>{"menu bar icon preference at launch: true",
                                              "menu bar icon preference at launch: true",
                                              "menu bar icon preference at launch: false"}));
}

// Each step changes the wish or the number of connected viewers; the item
// follows, and only changes of the wish or of "any viewer connected" log.
TEST_F(MenuBarItemTest, TheItemIsThereWhileWantedOrAViewerIsConnected) {
  struct Step {
    const char* what;
    // An empty wish or viewer count means that the step leaves it alone. A count of 0 is
    // different: it publishes an empty list.
    std::optional<bool> wish;
    std::optional<std::size_t> viewers;
    bool inserted;
    bool sharing;
    // The one log line expected from the step, or none.
    std::optional<std::string> line;
  };
  // The steps build on each other, so their order matters. The item is inserted while the wish or
  // a viewer is there: with the wish off, one viewer keeps it, and it goes when the count falls to
  // 0. A second viewer changes neither side, so it logs nothing.
  const std::vector<Step> steps = {
      {"the wish switched off", false, {}, false, false, "menu bar icon preference: false, shown: false"},
      {"a viewer connects", {}, 1, true, true, "sharing: true, shown: true"},
      {"a second viewer connects", {}, 2, true, true, std::nullopt},
      {"the last viewers leave", {}, 0, false, false, "sharing: false, shown: false"},
      {"the wish switched on", true, {}, true, false, "menu bar icon preference: true, shown: true"},
      {"a viewer connects", {}, 1, true, true, "sharing: true, shown: true"},
      {"the wish off while connected", false, {}, true, true, "menu bar icon preference: false, shown: true"},
      {"the same wish again", false, {}, true, true, std::nullopt},
      {"the viewer leaves", {}, 0, false, false, "sharing: false, shown: false"},
  };

  auto model = rig_.make();
  model->setOn(true);
  // Declared before the item, which holds a pointer to it, so the menu is destroyed after the
  // item.
  HostMenu menu(
      model, [] {}, [](std::string_view) {});
  MenuBarItem item(model, rig_.defaults, &menu);
  EXPECT_TRUE(item.isInserted());  // first launch: nothing stored
  ASSERT_NE(item.trayIcon(), nullptr);
  EXPECT_EQ(item.trayIcon()->contextMenu(), menu.menu());
  EXPECT_EQ(item.trayIcon()->toolTip(), HostMenu::Icon{false}.accessibilityLabel());
  EXPECT_TRUE(lines_.empty());  // nothing at first appearance

  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared for each step, so the comparison below sees that step's lines only.
    lines_.clear();
    if (step.wish) wish(*step.wish);
    if (step.viewers) connect(*step.viewers);
    EXPECT_EQ(item.isInserted(), step.inserted);
    EXPECT_EQ(item.trayIcon() != nullptr, step.inserted);
    EXPECT_EQ(item.isSharing(), step.sharing);
    if (item.trayIcon() != nullptr) {
      // The tooltip follows the viewers, not the wish: it must stay the same when only the wish
      // changes.
      EXPECT_EQ(item.trayIcon()->toolTip(), HostMenu::Icon{step.sharing}.accessibilityLabel());
    }
    // Compares the whole list, so a repeated or additional line fails as much as a missing one.
    EXPECT_EQ(lines_, step.line ? std::vector<std::string>{*step.line} : std::vector<std::string>{});
  }
}

// isInserted() tells whether the item is wanted, isShown() whether it is wanted and a tray is
// there to hold it. The last constructor argument starts the item without a tray.
TEST_F(MenuBarItemTest, TheIconShowsOnlyWhileATrayHostIsThere) {
  auto model = rig_.make();
  MenuBarItem item(model, rig_.defaults, nullptr, false);
  std::vector<bool> shown;
  QObject::connect(&item, &MenuBarItem::shownChanged, [&](bool value) { shown.push_back(value); });
  EXPECT_TRUE(item.isInserted());
  EXPECT_FALSE(item.isShown());
  EXPECT_EQ(item.trayIcon(), nullptr);

  item.setTrayAvailable(true);  // a tray host came up
  EXPECT_TRUE(item.isShown());
  EXPECT_NE(item.trayIcon(), nullptr);
  // Repeats the state it already has, so it must send no signal.
  item.setTrayAvailable(true);
  wish(false);  // the wish goes: not shown, though the tray is there
  EXPECT_FALSE(item.isShown());
  wish(true);
  item.setTrayAvailable(false);  // the tray host went
  EXPECT_FALSE(item.isShown());
  EXPECT_EQ(item.trayIcon(), nullptr);
  EXPECT_TRUE(item.isInserted());  // the wish stands
  // Five calls give four signals: the repeated setTrayAvailable(true) is the one that adds
  // nothing.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
}

// With the tray item shown, each case lets the window close. Without it, sharing or a connected
// viewer is enough to turn the close into a minimise, so the program keeps something on the screen
// to be reached by; with neither, the window closes.
TEST(PresenceRulesTest, WithoutTheTrayItemTheMainWindowIsTheProgramsPresence) {
  using PresenceRules::MainWindowClose;
  struct Case {
    bool trayItemShown, sharingOn, viewerConnected;
    MainWindowClose close;
  };
  const Case cases[] = {
      {true, false, false, MainWindowClose::close},    {true, true, false, MainWindowClose::close},
      {true, true, true, MainWindowClose::close},      {false, false, false, MainWindowClose::close},
      {false, true, false, MainWindowClose::minimise}, {false, false, true, MainWindowClose::minimise},
      {false, true, true, MainWindowClose::minimise},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PresenceRules::onMainWindowClose({.trayItemShown = c.trayItemShown,
                                                .sharingOn = c.sharingOn,
                                                .viewerConnected = c.viewerConnected}),
              c.close)
        << c.trayItemShown << c.sharingOn << c.viewerConnected;
  }
  // The argument decides alone: true keeps the program running after its last window, false lets
  // it end there.
  EXPECT_FALSE(PresenceRules::quitsWithLastWindow(true));
  EXPECT_TRUE(PresenceRules::quitsWithLastWindow(false));
}

// "Sharing" in the item and its log means that a viewer is connected, not that the model is
// switched on. Turning the model off and on again with nobody connected therefore leaves
// isSharing() false and the log empty.
TEST_F(MenuBarItemTest, SwitchingSharingOffWithNobodyConnectedLogsNothing) {
  // Stored before the model is made, so that it can be read at the start.
  rig_.defaults->set(HostModel::enabledKey, true);
  auto model = rig_.make();
  MenuBarItem item(model, rig_.defaults, nullptr);
  model->setOn(false);
  model->setOn(true);
  EXPECT_TRUE(lines_.empty());
  EXPECT_FALSE(item.isSharing());
}

// The share of the icon's square that stands out from `panel`: pixels whose
// lightness, once the icon is drawn on the panel, differs from the panel's
// by more than a fifth of the scale.
double standsOut(const QImage& icon, const QColor& panel) {
  // A format without alpha: the icon's transparent parts take the panel's colour and so count as
  // not standing out.
  QImage shown(icon.size(), QImage::Format_RGB32);
  shown.fill(panel);
  // The painter is a temporary that ends with this statement, so painting is finished before the
  // pixels are read.
  QPainter(&shown).drawImage(0, 0, icon);
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 51) ++differing;
    }
  }
  // The cast comes first; dividing the integers would give 0 for any share below one.
  return double(differing) / (shown.width() * shown.height());
}

// The icon is not told the panel's colour, so one and the same image has to stand out on light and
// dark alike. At 22 pixels a side the square has 484 pixels, and more than 242 of them must differ
// from the panel.
TEST(HostMenuIconTest, TheIconReadsOnLightAndDarkPanels) {
  const QColor panels[] = {QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff), QColor(0x24, 0x24, 0x24),
                           QColor(0x00, 0x00, 0x00), QColor(0x30, 0x36, 0x3d)};
  for (const bool sharing : {false, true}) {
    // The second size is twice the first, so the image is checked at double resolution too.
    for (const int side : {22, 44}) {
      const QImage icon = HostMenu::Icon{sharing}.image(side);
      ASSERT_EQ(icon.size(), QSize(side, side));
      for (const QColor& panel : panels) {
        SCOPED_TRACE(panel.name().toStdString() + (sharing ? " sharing " : " idle ") + std::to_string(side));
        EXPECT_GT(standsOut(icon, panel), 0.5);
      }
    }
  }
  // The two states look different.
  EXPECT_NE(HostMenu::Icon{true}.image(22), HostMenu::Icon{false}.image(22));
}

TEST(HostMenuIconTest, TheSymbolFollowsConnectedViewersOnly) {
  EXPECT_EQ(HostMenu::Icon{true}.symbol(), "rectangle.inset.filled.and.person.filled");
  EXPECT_EQ(HostMenu::Icon{false}.symbol(), "display");
  // The tray icon's tooltip is this label, so equal labels would leave the two states
  // indistinguishable there.
  EXPECT_NE(HostMenu::Icon{true}.accessibilityLabel(), HostMenu::Icon{false}.accessibilityLabel());
  EXPECT_FALSE(HostMenu::Icon{true}.icon().isNull());
}

}  // namespace
}  // namespace velmoria
