// The viewer screen in a window on a private X server, around a display
// controller that the test drives as its session would: the status over the
// picture, the toolbar and badge per role and mode, the callbacks, the
// alerts and the computer menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "VelmoriaMirrorScreen/Menus/InputMenu.h"
#include "VelmoriaMirrorScreen/Menus/QualityMenu.h"
#include "VelmoriaMirrorScreen/Menus/ShortcutItems.h"
#include "VelmoriaMirrorScreen/Screen/ControlledElsewhereBadge.h"
#include "VelmoriaMirrorScreen/Screen/MacCommands.h"
#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"
#include "VelmoriaMirrorScreen/Status/StatusView.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaMirrorScreen/tests/x11/support/ScreenRig.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria::screentest {
namespace {

using screen::screenText;
using screen::StatusContent;
using screen::ToolbarItems;
using uitest::grabOf;
using uitest::saveArtefact;
using uitest::showAndWait;
using uitest::syncWithServer;

// Fills the same struct as the toolbar's own items(), so a test can compare what the toolbar
// computed with what its widgets show. The navigation menu must own a QualityMenu even when the
// quality section is left out, because the found child is used directly.
ToolbarItems shown(const screen::ViewerToolbar& toolbar) {
  // What the window really shows, read from the widgets.
  ToolbarItems items;
  // isVisibleTo asks only whether the button would show if the toolbar did, so the answer does not
  // hang on the window being mapped.
  items.navigationMenu = toolbar.navigationButton()->isVisibleTo(&toolbar);
  // A submenu's own visibility is true only while it is popped up. Whether its menu action is in
  // the parent's list tells if the section is offered.
  items.qualitySection = toolbar.navigationMenu()->actions().contains(
      toolbar.navigationMenu()->findChild<screen::QualityMenu*>()->menuAction());
  items.displayMenu = toolbar.displayButton()->isVisibleTo(&toolbar);
  items.inputMenu = toolbar.inputButton()->isVisibleTo(&toolbar);
  items.shortcutMenu = toolbar.shortcutButton()->isVisibleTo(&toolbar);
  items.clipboardButton = toolbar.clipboardButton()->isVisibleTo(&toolbar);
  items.takeControl = toolbar.takeControlButton()->isVisibleTo(&toolbar);
  return items;
}

// What a toolbar case does to the display before the toolbar is read.
using Step = std::function<void(MirrorDisplay&, ScreenRig&)>;

// The steps are values in a table and run later, one after another, on the rig of the case that
// holds them.
const Step connect = [](MirrorDisplay&, ScreenRig& rig) { rig.connect(); };
const Step viewOnly = [](MirrorDisplay& d, ScreenRig&) { d.setMode(Mode::viewOnly); };
// The factories capture their argument by value, since the returned step outlives the call that
// made it.
Step clipboard(Capability capability) {
  return [capability](MirrorDisplay&, ScreenRig& rig) { rig.displayRig.clipboardCapability(capability); };
}
// False stands for another viewer holding control, true for this one having it.
Step control(bool inControl) {
  return [inControl](MirrorDisplay&, ScreenRig& rig) { rig.displayRig.control(inControl); };
}
// A connection to the pair whose picture is up.
Step showPair(std::uint8_t tag) {
  return [tag](MirrorDisplay&, ScreenRig& rig) { rig.displayRig.connectPair(pairNamed(tag)); };
}
// The parameter is a reference to a list that is usually a temporary in the case table. The step
// keeps its own copy, because the temporary is gone by the time the step runs.
Step displays(const MirrorDisplayList& list) {
  return [list](MirrorDisplay&, ScreenRig& rig) { rig.displayRig.displays(list); };
}
// A new connection to the shown pair, for another display.
Step switchTo(MirrorDisplayChoice choice) {
  // Goes through the display's own chooseDisplay and not the rig, so the display itself begins the
  // switch.
  return [choice](MirrorDisplay& d, ScreenRig&) { d.chooseDisplay(choice); };
}

// Each case builds a fresh rig, runs its steps on the window already shown, and then compares the
// toolbar twice: by items() and by its widgets. Showing first means the toolbar has to follow the
// changes and cannot merely be built in the final state.
TEST(MirrorScreen, ToolbarItemsAndBadgeFollowRoleModeAndPair) {
  VELMORIA_REQUIRE_X();
  struct Case {
    const char* what;
    // Gives the screen menu items of the application. They alone bring up the navigation button,
    // without the quality section, when there is no pair.
    bool menuItems;
    // The order matters: a capability or role set before the connection would describe a different
    // situation.
    std::vector<Step> drive;
    ToolbarItems expected;  // navigation, quality, display, input, shortcut, clipboard, take control
    bool badge;
  };
  const Capability available = Capability::available;
  // The expected flags are positional, in the order noted at the field. For "controlled
  // elsewhere", {false, false, false, true, false, false, true} keeps the input menu and offers
  // take control, while shortcuts and clipboard go although the clipboard was announced. Adding
  // view only afterwards drops take control and the badge too. One display gives no display menu.
  // The last case never receives a display list, so its display menu stays away while the pair's
  // other items survive the switch.
  const std::vector<Case> cases = {
      {"connecting: nothing", false, {}, {}, false},
      {"in control by invitation, clipboard not announced",
       false,
       {connect},
       {false, false, false, true, true, false, false},
       false},
      {"in control with the clipboard",
       false,
       {connect, clipboard(available)},
       {false, false, false, true, true, true, false},
       false},
      {"clipboard revoked: shortcuts without the clipboard button",
       false,
       {connect, clipboard(available), clipboard(Capability::revoked)},
       {false, false, false, true, true, false, false},
       false},
      {"controlled elsewhere",
       false,
       {connect, clipboard(available), control(false)},
       {false, false, false, true, false, false, true},
       true},
      {"view only while controlled elsewhere",
       false,
       {connect, control(false), viewOnly},
       {false, false, false, true, false, false, false},
       false},
      {"a pair with two displays",
       false,
       {connect, showPair(1), displays(listOf({{1, "A"}, {2, "B"}}, 1))},
       {true, true, true, true, true, false, false},
       false},
      {"a pair with one display",
       false,
       {connect, showPair(1), displays(listOf({{1, "A"}}, 1, true))},
       {true, true, false, true, true, false, false},
       false},
      {"the application's items without a pair",
       true,
       {connect},
       {true, false, false, true, true, false, false},
       false},
      {"a switch keeps the toolbar while not connected",
       false,
       {showPair(1), switchTo(MirrorDisplayChoice::display(2)), control(false)},
       {true, true, false, true, false, false, true},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRig::Options options;
    options.menuItems = c.menuItems;
    ScreenRig rig(options);
    showAndWait(rig.window.get());
    for (const Step& step : c.drive) step(rig.display(), rig);
    syncWithServer();
    // Both readings are needed: items() can be right while the widgets still show an earlier
    // state.
    EXPECT_EQ(rig.screen->toolbar()->items(), c.expected);
    EXPECT_EQ(shown(*rig.screen->toolbar()), c.expected);
    EXPECT_EQ(rig.screen->badge()->isVisibleTo(rig.screen), c.badge);
  }
}

// Takes one screen through a whole session. The expectations follow the driving calls directly,
// with no wait between, so a change that reached the widgets only later would fail here.
TEST(MirrorScreen, EachObservedChangeRepaintsWhatReadsIt) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  MirrorDisplay& d = rig.display();
  auto* status = rig.screen->statusView();

  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->content().connectingLabel, "viewingConnecting");
  // A transport without a picture is a stage of its own: the status stays up and only its label
  // moves from connecting to waiting for the screen.
  rig.displayRig.beginAttempt();
  rig.displayRig.transportConnected();
  EXPECT_EQ(status->content().connectingLabel, "viewingWaitingForScreen");

  rig.displayRig.showPicture();
  EXPECT_FALSE(status->isVisible());
  // While the status covers the picture, the picture lets mouse events through. Once the status is
  // gone it has to take them again, or the pointer would never reach the host.
  EXPECT_FALSE(rig.picture->testAttribute(Qt::WA_TransparentForMouseEvents));
  saveArtefact(grabOf(rig.window.get()), QStringLiteral("screen-connected"));

  auto* input = rig.screen->toolbar()->inputMenu();
  // The symbol on the input button sums up the role: an arrow while this viewer controls, an eye
  // when another one does.
  EXPECT_EQ(input->labelSymbol(), QStringLiteral("cursorarrow"));
  rig.displayRig.control(false);
  EXPECT_TRUE(rig.screen->badge()->isVisible());
  EXPECT_EQ(input->labelSymbol(), QStringLiteral("eye"));
  EXPECT_TRUE(texts(input).contains(screenText("viewingControlledElsewhere")));
  saveArtefact(grabOf(rig.window.get()), QStringLiteral("screen-controlled-elsewhere"));
  rig.displayRig.control(true);
  EXPECT_FALSE(rig.screen->badge()->isVisible());

  // With a support value of 3 the input menu leads with the missing permission and gains a help
  // row. The tests that use 7 do not look for either.
  rig.displayRig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
  EXPECT_EQ(texts(input).front(), screenText("macInputPermissionTitle"));
  EXPECT_NE(actionStarting(input, screenText("macInputPermissionHelp")), nullptr);

  rig.displayRig.connectPair(pairNamed(1));
  // Both displays are named "Panel", so their rows can be told apart only by the left and right
  // wording. The 2 after the list makes the second display the active one.
  rig.displayRig.displays(listOf({{1, "Panel"}, {2, "Panel"}}, 2, true));
  auto* displays = rig.screen->toolbar()->displayMenu();
  const QStringList rows = texts(displays);
  ASSERT_EQ(rows.size(), 4);  // section, two displays, all
  EXPECT_EQ(rows[1], screen::screenFormat("viewingDisplayLeft", {"Panel"}));
  EXPECT_EQ(rows[2], screen::screenFormat("viewingDisplayRight", {"Panel"}));
  EXPECT_EQ(rows[3], screenText("viewingDisplayAll"));
  // Action 0 is the section heading, so here the display with identifier 1 sits at index 1 and
  // identifier 2 at index 2.
  EXPECT_TRUE(displays->actions()[2]->isChecked());

  d.chooseDisplay(MirrorDisplayChoice::display(1));
  // The check moves to the chosen display as soon as the switch is asked for. The spinner, not the
  // check, tells that the new picture is still to come.
  EXPECT_TRUE(displays->actions()[1]->isChecked());
  EXPECT_FALSE(displays->actions()[2]->isChecked());
  EXPECT_TRUE(rig.screen->switchingSpinner()->isVisible());
  saveArtefact(grabOf(rig.window.get()), QStringLiteral("screen-switching"));
  // The new connection's picture is up: the switch is over.
  rig.displayRig.showPicture();
  EXPECT_FALSE(rig.screen->switchingSpinner()->isVisible());
}

// The connected callback is counted on the change from no visible picture to a visible one, not on
// the state of the connection. The two blocks hide the picture by different means, a failure and
// preparing, and expect one report when it comes back.
TEST(MirrorScreen, ConnectedRunsOnEachRiseOfThePictureAndStartOnEachAppearance) {
  VELMORIA_REQUIRE_X();
  {
    // Shown with the picture already up: no report until it falls and rises.
    ScreenRig rig;
    // Connecting before the window is shown makes the picture part of the screen's starting state,
    // so there is no rise to report.
    rig.connect();
    showAndWait(rig.window.get());
    rig.screen->appear();
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.connecteds, 0);
    // A failure covers the picture although the connection was not touched. Clearing it uncovers
    // the picture, which counts as a rise and gives the first report.
    rig.screen->setFailure(screen::MirrorScreenFailure{QStringLiteral("Lost"), false});
    EXPECT_TRUE(rig.picture->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(rig.connecteds, 0);
    rig.screen->setFailure(std::nullopt);
    EXPECT_EQ(rig.connecteds, 1);
    // A second appearance starts again but reports nothing, since the picture did not fall in
    // between.
    rig.screen->appear();
    EXPECT_EQ(rig.starts, 2);
    rig.screen->disappear();
    // Disappearing ends the connection: the display is back at idle.
    EXPECT_EQ(*rig.display().state(), MirrorDisplay::State::idle);
  }
  {
    ScreenRig::Options options;
    // Preparing outranks the connection. The picture is up at the display, yet the screen keeps
    // its connecting status and holds the report back until preparing ends.
    options.isPreparing = true;
    ScreenRig rig(options);
    showAndWait(rig.window.get());
    rig.screen->appear();
    rig.connect();
    EXPECT_EQ(rig.connecteds, 0);  // preparing: no picture
    EXPECT_EQ(rig.screen->statusView()->content().connectingLabel, "viewingConnecting");
    rig.screen->setPreparing(false);
    EXPECT_EQ(rig.connecteds, 1);
    EXPECT_EQ(rig.screen->windowTitle(), QStringLiteral("Studio «Büro»"));
  }
}

// The failure is given when the screen is made, so the panel must be right from the first paint.
// appear() is never called, which leaves the start counter to the Retry button alone.
TEST(MirrorScreen, ProblemPanelsOfferRetryAndCloseAndTheApplicationsActions) {
  VELMORIA_REQUIRE_X();
  ScreenRig::Options options;
  // The second field says whether Retry is offered; it is also the flag handed to the
  // application's actions.
  options.failure = screen::MirrorScreenFailure{QStringLiteral("Gone"), true};
  ScreenRig rig(options);
  showAndWait(rig.window.get());
  auto* status = rig.screen->statusView();
  EXPECT_EQ(status->content().message, QStringLiteral("Gone"));
  const QImage shot = grabOf(rig.window.get());
  saveArtefact(shot, QStringLiteral("screen-failure"));
  // The panel is drawn in the window's colours over the black picture
  // area, and its texts stand out from it.
  QLabel* message = nullptr;
  // The label is found by its text, so the test does not depend on how the panel nests its
  // widgets.
  for (QLabel* label : status->findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Gone")) message = label;
  ASSERT_NE(message, nullptr);
  // The picture is of the whole window, so the label's corner is mapped into window coordinates.
  // Pixels and widget coordinates match only at a device pixel ratio of 1.
  const QRect area(message->mapTo(rig.window.get(), QPoint(0, 0)), message->size());
  // The label's corner pixel serves as the background, which holds as long as no letter reaches
  // into that corner.
  const QColor background = shot.pixelColor(area.topLeft());
  EXPECT_EQ(background.rgb(), QApplication::palette().color(QPalette::Window).rgb());
  int textPixels = 0;
  // QRect's bottom and right lie inside the rectangle, hence the inclusive bounds.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = shot.pixelColor(x, y);
      // The comparison adds 0 or 1. Lightness runs from 0 to 255: on a background of 239, a black
      // pixel differs by 239 and counts, while a smoothed edge at 180 differs by 59 and does not.
      textPixels += std::abs(pixel.lightness() - background.lightness()) > 100;
    }
  EXPECT_GT(textPixels, 10) << "the message cannot be read";
  ASSERT_NE(status->button("viewingRetry"), nullptr);
  QTest::mouseClick(status->button("viewingRetry"), Qt::LeftButton);
  EXPECT_EQ(rig.starts, 1);
  QTest::mouseClick(status->button("viewingClose"), Qt::LeftButton);
  EXPECT_EQ(rig.closes, 1);
  // One entry means the application's actions were asked for once for this failure; the two clicks
  // did not ask again.
  EXPECT_EQ(rig.problemFlags, std::vector<bool>{true});

  // The message is the same and only the retry flag differs, so the panel must not treat the new
  // failure as unchanged.
  rig.screen->setFailure(screen::MirrorScreenFailure{QStringLiteral("Gone"), false});
  EXPECT_EQ(status->button("viewingRetry"), nullptr);
  EXPECT_EQ(rig.problemFlags.back(), false);

  // Ended without a way back: no Retry, the flag handed on is false.
  rig.screen->setFailure(std::nullopt);
  // No connection was ever made in this rig, so clearing the failure falls back to connecting. Its
  // Cancel runs the same close callback as the panel's Close, which brings the count to 2.
  EXPECT_EQ(status->content().kind, StatusContent::Kind::connecting);
  ASSERT_NE(status->button("viewingCancel"), nullptr);
  QTest::mouseClick(status->button("viewingCancel"), Qt::LeftButton);
  EXPECT_EQ(rig.closes, 2);
}

// The alerts are bound to flags both ways: setting a flag opens the box, and dismissing the box
// must clear the flag.
TEST(MirrorScreen, AlertsWriteTheirFlagBackWhenDismissed) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  MirrorDisplay& d = rig.display();
  rig.connect();

  struct Flag {
    // Serves both as the key by which the screen finds its alert and as the name of the case in a
    // failure report.
    std::string_view title;
    std::function<void(bool)> set;
    std::function<bool()> get;
  };
  // The first three flags belong to the display and the fourth to the screen. The lambdas refer to
  // the local display and rig, so they must not outlive this test.
  const std::vector<Flag> flags = {
      {"macVolumeFailed", [&](bool v) { d.setVolumeFailed(v); }, [&] { return *d.volumeFailed(); }},
      {"viewingPairingMissedTitle", [&](bool v) { d.setPairingMissed(v); },
       [&] { return *d.pairingMissed(); }},
      {"macInputRevoked", [&](bool v) { d.setInputRevocationNotice(v); },
       [&] { return *d.inputRevocationNotice(); }},
      {"macInputPermissionTitle", [&](bool v) { rig.screen->setShowPermissionHelp(v); },
       [&] { return rig.screen->showPermissionHelp(); }},
  };
  for (const Flag& flag : flags) {
    SCOPED_TRACE(std::string(flag.title));
    // The second round shows that an alert can come back. Had the first dismissal left the flag
    // true, setting it again would be no change.
    for (int round = 0; round < 2; ++round) {
      flag.set(true);
      QMessageBox* box = rig.screen->alert(flag.title);
      ASSERT_NE(box, nullptr);
      // With exactly one button, front() below is sure to be the closing one.
      ASSERT_EQ(box->buttons().size(), 1);
      EXPECT_EQ(box->buttons().front()->text(), screenText("clipboardClose"));
      // This alert's text carries the computer's name, so it is compared after formatting.
      if (flag.title == "viewingPairingMissedTitle") {
        EXPECT_EQ(box->informativeText(), screen::screenFormat("viewingPairingMissed", {"Studio «Büro»"}));
      }
      QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
      EXPECT_FALSE(flag.get());
      // The screen forgets the alert on dismissal, so the box pointer is not used after the click.
      EXPECT_EQ(rig.screen->alert(flag.title), nullptr);
    }
  }
}

// Covers when a revoked clipboard deserves an alert of its own: before the volume report and with
// no sheet open. The last part checks that a revocation older than the screen stays quiet.
TEST(MirrorScreen, ClipboardRevokedAlertOnlyBeforeVolumeSupportAndWithoutTheSheet) {
  VELMORIA_REQUIRE_X();
  struct Case {
    const char* what;
    bool volumeReported;
    bool sheetOpen;
    bool alert;
  };
  const std::vector<Case> cases = {
      {"before the host's volume report", false, false, true},
      {"after the volume report", true, false, false},
      {"with the sheet open", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRig rig;
    showAndWait(rig.window.get());
    rig.screen->appear();
    rig.connect();
    // The clipboard has to be available first, so that the revocation below is a change seen by
    // the screen.
    rig.displayRig.clipboardCapability(Capability::available);
    if (c.volumeReported) rig.displayRig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(7)));
    if (c.sheetOpen) rig.screen->setShowClipboard(true);
    rig.displayRig.clipboardCapability(Capability::revoked);
    EXPECT_EQ(rig.screen->showClipboardRevoked(), c.alert);
    // The flag and the alert itself are checked separately, since either could be wrong alone.
    EXPECT_EQ(rig.screen->alert("clipboardPermissionRevokedTitle") != nullptr, c.alert);
    // Closes the sheet of the third case before the rig goes; in the other cases the flag is
    // already false.
    rig.screen->setShowClipboard(false);
  }

  // A revocation already in force when the screen is made raises none.
  displaytest::DisplayRig early;
  early.connect();
  early.clipboardCapability(Capability::available);
  early.clipboardCapability(Capability::revoked);
  screen::MirrorScreen::Inputs inputs;
  inputs.display = early.display;
  screen::MirrorScreen screen(std::move(inputs), new QWidget);
  screen.appear();
  EXPECT_FALSE(screen.showClipboardRevoked());
}

TEST(MirrorScreen, MuteShowsTheHostsStateAndShortcutsFollowTheRole) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  rig.connect();
  rig.displayRig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(7)));
  // A level of 30 and not muted: the volume title ends in "30%". The later report keeps the 30 but
  // sets muted, and the title then ends in the muted word instead.
  rig.displayRig.volume(MirrorVolumeMessage::state(MirrorVolumeState(30, false)));
  auto& items = rig.screen->toolbar()->shortcutMenu()->items();
  QAction* mute = items.muteAction();
  ASSERT_TRUE(mute->isEnabled());
  EXPECT_FALSE(mute->isChecked());
  EXPECT_TRUE(items.volumeMenu()->title().endsWith(QStringLiteral("30%")));

  // Qt flips a checkable item on a click; the check waits for the host's word.
  mute->trigger();
  EXPECT_FALSE(mute->isChecked());
  rig.displayRig.volume(MirrorVolumeMessage::state(MirrorVolumeState(30, true)));
  // The action is fetched again after the report, so the check does not rely on the earlier
  // pointer still being the menu's item.
  mute = items.muteAction();
  EXPECT_TRUE(mute->isChecked());
  EXPECT_TRUE(items.volumeMenu()->title().endsWith(screenText("macMuted")));

  // The combination after a tab: the local trigger with a keyboard.
  QMenu* menu = rig.screen->toolbar()->shortcutMenu();
  // Qt shows the part of an item's text after a tab in the shortcut column, so the combination is
  // only displayed there.
  EXPECT_TRUE(actionStarting(menu, screenText("shortcutMissionControl"))
                  ->text()
                  .endsWith(QString::fromUtf8("\tCtrl+Shift+Super+Up")));
  EXPECT_TRUE(
      actionStarting(menu, screenText("shortcutQuitApp"))->text().endsWith(QString::fromUtf8("\tCtrl+Q")));

  // Without control both the menu and its rows are disabled. The rows are checked one by one, as
  // each action has an enabled state of its own.
  rig.displayRig.control(false);
  EXPECT_FALSE(menu->isEnabled());
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  }
}

// Compares whole row lists, so a row too many, a missing one or a changed order fails alike. The
// table needs no window, since the texts can be read from menus that were never opened.
TEST(MirrorScreen, InputMenuListsTheRowsThatMayBeChosen) {
  VELMORIA_REQUIRE_X();
  struct Case {
    const char* what;
    std::function<void(displaytest::DisplayRig&)> drive;
    QStringList rows;  // status (if any), then the rows, then help
  };
  const QString control = screenText("viewingInputControl");
  const QString viewOnly = screenText("viewingInputViewOnly");
  const QString lacks = screenText("macInputPermissionTitle");
  const QString help = screenText("macInputPermissionHelp");
  // A status row comes first when there is something to say, so plain view only reads {viewOnly,
  // control, viewOnly}: the status, then the two choices. On a host without input the control row
  // is dropped when the mode is view only, but stays when the mode is direct.
  const std::vector<Case> cases = {
      {"in control", [](displaytest::DisplayRig&) {}, {control, viewOnly}},
      {"view only",
       [](displaytest::DisplayRig& d) { d.display->setMode(Mode::viewOnly); },
       {viewOnly, control, viewOnly}},
      {"view only on a host without input",
       [](displaytest::DisplayRig& d) {
         d.display->setMode(Mode::viewOnly);
         d.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
       },
       {lacks, viewOnly, help}},
      {"direct on a host without input",
       [](displaytest::DisplayRig& d) { d.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3))); },
       {lacks, control, viewOnly, help}},
      {"controlled elsewhere",
       [](displaytest::DisplayRig& d) { d.control(false); },
       {screenText("viewingControlledElsewhere"), control, viewOnly}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenRig rig;
    rig.connect();
    c.drive(rig.displayRig);
    EXPECT_EQ(texts(rig.screen->toolbar()->inputMenu()), c.rows);
  }

  // Help raises the screen's flag and changes no mode.
  ScreenRig rig;
  showAndWait(rig.window.get());
  rig.connect();
  rig.displayRig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
  actionStarting(rig.screen->toolbar()->inputMenu(), help)->trigger();
  EXPECT_TRUE(rig.screen->showPermissionHelp());
  EXPECT_EQ(*rig.display().mode(), Mode::direct);
  // Dismisses the alert before the next choice is made from the menu.
  QTest::mouseClick(rig.screen->alert("macInputPermissionTitle")->buttons().front(), Qt::LeftButton);

  // Choosing view only turns the role to view at once.
  actionStarting(rig.screen->toolbar()->inputMenu(), viewOnly)->trigger();
  // The mode is read after a pass of the event loop, so a change delivered through the loop is
  // counted too.
  QCoreApplication::processEvents();
  EXPECT_EQ(*rig.display().mode(), Mode::viewOnly);
}

// Follows the menu bar's commands through the life of a connection. The focused screen is set once
// and then only the connection changes, so the commands have to watch the screen by themselves.
TEST(MacCommands, PresentOnlyWhileTheFocusedScreenIsActive) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  QMenuBar* bar = rig.window->menuBar();
  // Declared after the rig, so it is destroyed while the menu bar still exists.
  screen::MacCommands commands(bar);
  EXPECT_FALSE(commands.isShown());
  commands.setFocusedScreen(rig.screen);
  EXPECT_FALSE(commands.isShown());  // still connecting

  rig.connect();
  EXPECT_TRUE(commands.isShown());
  EXPECT_EQ(commands.menu()->title(), screenText("menuMac"));
  // The help row is absent until the host reports that input is lacking; after that it is the last
  // item.
  EXPECT_EQ(actionStarting(commands.menu(), screenText("macInputPermissionHelp")), nullptr);

  rig.displayRig.volume(MirrorVolumeMessage::support(MirrorVolumeSupport(3)));
  EXPECT_EQ(texts(commands.menu()).front(), screenText("macInputPermissionTitle"));
  QAction* help = actionStarting(commands.menu(), screenText("macInputPermissionHelp"));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(commands.menu()->actions().back(), help);
  help->trigger();
  EXPECT_TRUE(rig.screen->showPermissionHelp());
  QTest::mouseClick(rig.screen->alert("macInputPermissionTitle")->buttons().front(), Qt::LeftButton);

  // A torn-down connection removes it, a switch brings it back, another
  // window removes it.
  rig.display().closeFromScreen();
  EXPECT_FALSE(commands.isShown());
  // Starting a switch is enough to bring the menu back; no picture of the new connection is
  // needed.
  rig.displayRig.beginPair(pairNamed(2));
  rig.display().chooseDisplay(MirrorDisplayChoice::automatic());
  EXPECT_TRUE(commands.isShown());
  commands.setFocusedScreen(nullptr);
  EXPECT_FALSE(commands.isShown());
}

// Keeps one sheet open while the role and the capability change, so its text and buttons must
// follow the display live. The end checks the closing order: the model first, the presentation
// after the event loop has run.
TEST(ClipboardSheet, StatusAndButtonsFollowTheDisplayAndClosingEndsTheModel) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  rig.screen->appear();
  rig.connect();
  rig.displayRig.clipboardCapability(Capability::available);

  rig.screen->toolbar()->clipboardButton()->click();
  screen::ClipboardSheet* sheet = rig.screen->clipboardSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(rig.screen->showClipboard());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Studio «Büro»"));
  // An empty status is the normal case: text appears only when the clipboard cannot be used.
  EXPECT_TRUE(sheet->statusText().isEmpty());
  EXPECT_TRUE(sheet->sendButton()->isEnabled());
  saveArtefact(grabOf(sheet), QStringLiteral("clipboard-sheet"));

  // Losing control makes the clipboard unusable.
  rig.displayRig.control(false);
  EXPECT_EQ(sheet->statusText(), screenText("clipboardUnavailable"));
  EXPECT_FALSE(sheet->sendButton()->isEnabled());
  EXPECT_FALSE(sheet->fetchButton()->isEnabled());
  rig.displayRig.control(true);
  EXPECT_TRUE(sheet->fetchButton()->isEnabled());

  // A revocation outranks everything, and raises no alert while the sheet
  // is open.
  rig.displayRig.clipboardCapability(Capability::revoked);
  EXPECT_EQ(sheet->statusText(), screenText("clipboardPermissionRevokedMessage"));
  EXPECT_FALSE(rig.screen->showClipboardRevoked());

  // The close button ends the model and the presentation.
  screen::ClipboardSheetTransfer& transfer = sheet->transfer();
  sheet->dismiss();
  EXPECT_TRUE(transfer.isClosed());
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.screen->showClipboard());
  EXPECT_EQ(rig.screen->clipboardSheet(), nullptr);
}

// Runs the application's real event loop, because quitting shows only in what exec() returns: 0
// for a quit, 1 when the guard ends it.
TEST(ClipboardSheet, CtrlQInTheSheetQuitsTheApplication) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  showAndWait(rig.window.get());
  rig.screen->appear();
  rig.connect();
  rig.displayRig.clipboardCapability(Capability::available);
  rig.screen->toolbar()->clipboardButton()->click();
  screen::ClipboardSheet* sheet = rig.screen->clipboardSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  // The keys go to the sheet, as a person types them there; the
  // application's loop ends only by quitting (or fails after a while).
  QTimer::singleShot(0, sheet, [sheet] { QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier); });
  QTimer guard;
  guard.setSingleShot(true);
  // Turns a shortcut that does nothing into a failure after 20 seconds instead of a test that
  // hangs.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(20000);
  EXPECT_EQ(QApplication::exec(), 0) << "Ctrl+Q in the sheet did not quit";
}

// What a button or menu item shows of its text: "&&" as "&", a single "&"
// marking a mnemonic dropped.
QString shownText(QString text) {
  // The control character holds the place of a doubled ampersand while single ones are removed:
  // "R&&D" becomes "R&D", and "&File" becomes "File". The text must not contain that character
  // itself.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

TEST(MirrorScreen, NamesShowAsTheyAreInTheToolbarButtonAndTheDisplayRows) {
  VELMORIA_REQUIRE_X();
  // Names that Qt would read as markup: ampersands mark mnemonics, and "[*]" is the place of the
  // modified mark in a window title. To show as "&&", a name needs four ampersands in the button's
  // text.
  for (const QString& name : {QStringLiteral("Tom & Jerry R&D"), QStringLiteral("&&"), QStringLiteral("A&"),
                              QStringLiteral("[*] Lab")}) {
    SCOPED_TRACE(name.toStdString());
    ScreenRig::Options options;
    options.macName = name;
    ScreenRig rig(options);
    rig.displayRig.connectPair(pairNamed(1));
    rig.displayRig.displays(listOf({{1, name.toStdString()}, {2, "Other"}}, 1));
    QToolButton* navigation = rig.screen->toolbar()->navigationButton();
    EXPECT_EQ(shownText(navigation->text()), name);
    // Escaping must also leave no keyboard shortcut behind: a bare "R&D" would claim Alt+D.
    EXPECT_TRUE(QKeySequence::mnemonic(navigation->text()).isEmpty());
    // The accessible name is plain text without mnemonics, so it has to be the unescaped name.
    EXPECT_EQ(navigation->accessibleName(), name);
    const QStringList rows = texts(rig.screen->toolbar()->displayMenu());
    ASSERT_GE(rows.size(), 2);
    // Row 0 is the section heading; row 1 is the display that carries the tested name.
    EXPECT_EQ(shownText(rows[1]), name);
    EXPECT_TRUE(QKeySequence::mnemonic(rows[1]).isEmpty());
    EXPECT_EQ(rig.screen->macName(), name);
  }
}

// Checks both directions: the display's quality sets the check, and picking a row changes the
// display's quality.
TEST(QualityMenu, TheCheckFollowsTheDisplaysQualityAndAChoiceAsksForIt) {
  VELMORIA_REQUIRE_X();
  ScreenRig rig;
  rig.displayRig.connectPair(pairNamed(3));
  auto* quality = rig.screen->toolbar()->navigationMenu()->findChild<screen::QualityMenu*>();
  ASSERT_NE(quality, nullptr);
  // The order of the rows matters below, where index 0 is standard and index 2 is saver.
  const QStringList rows = {screenText("viewingQualityStandard"), screenText("viewingQualitySharp"),
                            screenText("viewingQualitySaver")};
  EXPECT_EQ(texts(quality), rows);
  EXPECT_TRUE(quality->actions()[0]->isChecked());

  quality->actions()[2]->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(*rig.display().quality(), MirrorQuality::saver);
  // The old row must lose its check as well, so that a single quality is shown as chosen.
  EXPECT_TRUE(quality->actions()[2]->isChecked());
  EXPECT_FALSE(quality->actions()[0]->isChecked());
}

}  // namespace
}  // namespace velmoria::screentest
