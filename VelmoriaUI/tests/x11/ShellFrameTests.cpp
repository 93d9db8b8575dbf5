// The window shell on a private X server: the stage card, the sidebar open
// and closed, its width against the window's, its resize edge, reduced
// motion, and the menu command.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Panel/PanelEdge.h"
#include "VelmoriaUI/Shell/ShellCommands.h"
#include "VelmoriaUI/Shell/ShellFloor.h"
#include "VelmoriaUI/Shell/ShellFrame.h"
#include "VelmoriaUI/Shell/ShellSidebar.h"
#include "VelmoriaUI/Shell/ShellSidebarButton.h"
#include "VelmoriaUI/Shell/ShellSidebarSlot.h"
#include "VelmoriaUI/Shell/ShellStage.h"
#include "VelmoriaUI/Shell/ShellTitleBar.h"
#include "VelmoriaUI/Shell/SidebarRow.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/SampleShell.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace velmoria::ui {
namespace {

using uitest::near;

const std::string sidebarKey = "Velmoria.panelWidth.sidebar";

QColor over(const QColor& color, double alpha, const QColor& under) {
  auto channel = [&](int o, int u) { return int(std::lround(u + (o - u) * alpha)); };
  return QColor(channel(color.red(), under.red()), channel(color.green(), under.green()),
                channel(color.blue(), under.blue()));
}

class ShellFrameTest : public ::testing::Test {
 protected:
  void make(std::optional<bool> open) {
    shell_ = uitest::makeSampleShell(scratch_.defaults(), open);
    window_.reset(shell_->frame);
  }
  void show() { uitest::showAndWait(window_.get()); }
  ShellFrame* frame() const { return shell_->frame; }
  void closeAndSettle() {
    QSignalSpy settled(frame(), &ShellFrame::sidebarSettled);
    frame()->setSidebarOpen(false);
    ASSERT_TRUE(settled.wait(2000));
  }
  QPoint inFrame(QWidget* widget, QPoint point) const { return widget->mapTo(frame(), point); }
  // Clicks at `point` of the frame on whatever widget takes the click there,
  // as the window system would deliver it.
  void clickAt(QPoint point) {
    QWidget* target = frame()->childAt(point);
    if (!target) target = frame();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(frame(), point));
  }

  uitest::ScratchDefaults scratch_;
  std::unique_ptr<uitest::SampleShell> shell_;
  std::unique_ptr<QWidget> window_;
};

class ShellRenderTest : public ShellFrameTest, public ::testing::WithParamInterface<VelAppearance> {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    make(true);
    uitest::setDark(window_.get(), dark());
    show();
  }
  bool dark() const { return GetParam() == VelAppearance::dark; }
  QColor floor() const { return SidebarGlass::color().resolve(GetParam()); }
  QColor stage() const { return Vel::Palette::stage.resolve(GetParam()); }
  QString name(const char* what) const {
    return QStringLiteral("shell-") + QString::fromUtf8(what) +
           (dark() ? QStringLiteral("-dark") : QStringLiteral("-light"));
  }
};

// The pixels of `image` from `from` to `to` (a row or a column, both ends
// included) that are not near `color`; the first of them in `first`.
int pixelsUnlike(const QImage& image, QPoint from, QPoint to, const QColor& color, QPoint* first) {
  const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
  int unlike = 0;
  for (QPoint point = from;; point += step) {
    if (!near(image.pixelColor(point), color, 3) && unlike++ == 0) *first = point;
    if (point == to) break;
  }
  return unlike;
}

// The window is saved for review with the sidebar open and closed. In each
// picture the floor runs unbroken along the stage card's free edges and the
// card's colour along the inside of its leading edge: nothing of the sidebar
// is left over the floor or the card once it closed, and the card is whole
// where it moved to.
TEST_P(ShellRenderTest, ShellWindowIsSavedOpenAndClosedWithTheStageWhole) {
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (!open) closeAndSettle();
    const QImage image = uitest::grabOf(window_.get());
    uitest::saveArtefact(image, name(open ? "open" : "closed"));
    ASSERT_EQ(image.size(), QSize(1000, 640));
    const QRect card = frame()->stage()->geometry();
    EXPECT_EQ(card, open ? QRect(236, 36, 756, 596) : QRect(8, 36, 984, 596));
    // Clear of the rounded corners.
    const int top = card.top() + 30, bottom = card.bottom() - 30;
    QPoint first;
    EXPECT_EQ(pixelsUnlike(image, {card.right() + 4, top}, {card.right() + 4, bottom}, floor(), &first), 0)
        << "trailing floor at " << first.x() << "," << first.y();
    EXPECT_EQ(pixelsUnlike(image, {card.left() + 30, card.bottom() + 4},
                           {card.right() - 30, card.bottom() + 4}, floor(), &first),
              0)
        << "bottom floor at " << first.x() << "," << first.y();
    EXPECT_EQ(pixelsUnlike(image, {card.left() + 12, top}, {card.left() + 12, bottom}, stage(), &first), 0)
        << "card at " << first.x() << "," << first.y();
    if (!open) {
      EXPECT_EQ(pixelsUnlike(image, {card.left() - 4, top}, {card.left() - 4, bottom}, floor(), &first), 0)
          << "leading floor at " << first.x() << "," << first.y();
    }
  }
}

TEST_P(ShellRenderTest, StageCardIsInsetWithItsRadiusAndEdge) {
  const QRect card = frame()->stage()->geometry();
  EXPECT_EQ(card, QRect(236, 36, 756, 596));
  const QImage image = uitest::grabOf(window_.get());
  const int midY = card.center().y() + 40;
  // Outside the 26-point corner the floor shows; a little further in, the card.
  EXPECT_TRUE(near(image.pixelColor(card.topRight() + QPoint(-4, 4)), floor()));
  EXPECT_TRUE(near(image.pixelColor(card.topRight() + QPoint(-10, 10)), stage()));
  EXPECT_TRUE(near(image.pixelColor(card.bottomRight() + QPoint(-4, -4)), floor()));
  // 8 points of floor at the trailing and bottom edges.
  EXPECT_TRUE(near(image.pixelColor(card.right() + 1, midY), floor()));
  EXPECT_TRUE(near(image.pixelColor(card.right() + 8, midY), floor()));
  EXPECT_TRUE(near(image.pixelColor(card.center().x(), card.bottom() + 4), floor()));
  const QColor edge = image.pixelColor(card.right(), midY);
  if (dark()) {
    // A soft shade, not a line.
    EXPECT_TRUE(near(edge, stage(), 3)) << edge.name().toStdString();
  } else {
    EXPECT_TRUE(near(edge, over(Qt::black, 0.1, stage()), 2)) << edge.name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(card.right() - 1, midY), stage()));
    EXPECT_TRUE(near(image.pixelColor(card.center().x(), card.top()), over(Qt::black, 0.1, stage()), 2));
  }
}

TEST_P(ShellRenderTest, ClosedSidebarLeavesTheFloorAndTheStageTakesTheWidth) {
  SidebarRow* row = shell_->selectedRow;
  const QPoint wash = inFrame(row, QPoint(row->width() - 4, row->height() / 2));
  QImage image = uitest::grabOf(window_.get());
  EXPECT_TRUE(near(image.pixelColor(wash), over(dark() ? Qt::white : Qt::black, 0.07, floor()), 2))
      << image.pixelColor(wash).name().toStdString();

  closeAndSettle();
  EXPECT_EQ(frame()->stage()->geometry(), QRect(8, 36, 984, 596));
  EXPECT_FALSE(frame()->sidebarSlot()->isVisible());
  image = uitest::grabOf(window_.get());
  EXPECT_TRUE(near(image.pixelColor(QPoint(4, wash.y())), floor()));
  // Where the selected row was, the stage now lies.
  EXPECT_TRUE(near(image.pixelColor(QPoint(20, 400)), stage()));
}

INSTANTIATE_TEST_SUITE_P(Appearances, ShellRenderTest,
                         ::testing::Values(VelAppearance::light, VelAppearance::dark), [](const auto& info) {
                           return info.param == VelAppearance::dark ? "dark" : "light";
                         });

class ShellBehaviourTest : public ShellFrameTest {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }
};

TEST_F(ShellBehaviourTest, WithAnOpenStateTheButtonRowStaysFreeAndTheStageFollows) {
  make(true);
  show();
  ASSERT_NE(frame()->sidebarButton(), nullptr);
  EXPECT_EQ(frame()->sidebarButton()->geometry(), QRect(78, 4, 28, 24));
  EXPECT_EQ(frame()->sidebarButton()->toolTip(), QStringLiteral("Hide Sidebar"));
  EXPECT_EQ(frame()->titleBar()->geometry(), QRect(118, 0, 866, 32));
  EXPECT_EQ(VelEnvironment::velScale(shell_->stageContent), 0.86);
  EXPECT_EQ(VelEnvironment::velScale(shell_->sidebar), 1.0);

  QSignalSpy changes(frame(), &ShellFrame::sidebarOpenChanged);
  QSignalSpy settled(frame(), &ShellFrame::sidebarSettled);
  QTest::mouseClick(frame()->sidebarButton(), Qt::LeftButton);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_FALSE(changes.at(0).at(0).toBool());
  // The stage starts where the sidebar is, and moves with it.
  EXPECT_EQ(frame()->stage()->x(), 236);
  EXPECT_TRUE(frame()->isSidebarMoving());
  ASSERT_TRUE(settled.wait(2000));
  EXPECT_EQ(frame()->stage()->geometry(), QRect(8, 36, 984, 596));
  EXPECT_FALSE(frame()->sidebarSlot()->floor()->isVisible());
  EXPECT_EQ(frame()->sidebarButton()->toolTip(), QStringLiteral("Show Sidebar"));
}

TEST_F(ShellBehaviourTest, AClosedSidebarTakesNoClicks) {
  make(true);
  show();
  SidebarRow* row = shell_->selectedRow;
  const QPoint centre = inFrame(row, row->rect().center());
  clickAt(centre);
  EXPECT_EQ(shell_->rowClicks, 1);

  QSignalSpy settled(frame(), &ShellFrame::sidebarSettled);
  frame()->setSidebarOpen(false);
  // Already on its way out: out of reach.
  QWidget* hit = frame()->childAt(centre);
  EXPECT_TRUE(hit == nullptr || !frame()->sidebarSlot()->isAncestorOf(hit));
  ASSERT_TRUE(settled.wait(2000));
  clickAt(centre);
  EXPECT_EQ(shell_->rowClicks, 1);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
  ASSERT_NE(accessible, nullptr);
  EXPECT_TRUE(accessible->state().invisible);
}

TEST_F(ShellBehaviourTest, UnderReducedMotionTheStageJumpsAndTheSidebarFadesOverAFloor) {
  make(true);
  VelEnvironment::setReduceMotion(window_.get(), true);
  show();
  QSignalSpy settled(frame(), &ShellFrame::sidebarSettled);
  frame()->setSidebarOpen(false);
  EXPECT_EQ(frame()->stage()->geometry(), QRect(8, 36, 984, 596));
  EXPECT_EQ(frame()->sidebarSlot()->x(), 0);
  EXPECT_TRUE(frame()->sidebarSlot()->floor()->isVisible());
  ASSERT_TRUE(settled.wait(2000));
  EXPECT_FALSE(frame()->sidebarSlot()->isVisible());
  EXPECT_EQ(frame()->sidebarSlot()->x(), 0);
  // Opening again: the floor goes at once, the stage makes room at once.
  frame()->setSidebarOpen(true);
  EXPECT_FALSE(frame()->sidebarSlot()->floor()->isVisible());
  EXPECT_EQ(frame()->stage()->x(), 236);
  EXPECT_LT(frame()->sidebarSlot()->opacity(), 1);
  ASSERT_TRUE(settled.wait(2000));
  EXPECT_EQ(frame()->sidebarSlot()->opacity(), 1);
}

TEST_F(ShellBehaviourTest, TheRoomPullsAWideSidebarBackAndLetsItGoAgain) {
  make(true);
  show();
  frame()->sidebarWidth().setKept(400);
  EXPECT_EQ(frame()->sidebarWidth().room(), 476);
  EXPECT_EQ(frame()->stage()->x(), 400);
  window_->resize(700, 640);
  uitest::syncWithServer();
  ASSERT_EQ(window_->width(), 700);
  EXPECT_EQ(frame()->sidebarWidth().room(), 176);
  EXPECT_EQ(frame()->sidebarWidth().shown(), 236);
  EXPECT_EQ(frame()->sidebarWidth().kept(), 400);
  EXPECT_EQ(frame()->stage()->x(), 236);
  window_->resize(1000, 640);
  uitest::syncWithServer();
  EXPECT_EQ(frame()->stage()->x(), 400);
  // Nothing of this was a choice of the user's: nothing is stored.
  EXPECT_EQ(scratch_.storedReal(sidebarKey), std::nullopt);
}

TEST_F(ShellBehaviourTest, DraggingTheEdgeResizesClosesReopensAndStoresAtTheEnd) {
  scratch_.defaults().set(sidebarKey, 300.0);
  make(true);
  show();
  PanelEdge* edge = frame()->sidebarEdge();
  EXPECT_EQ(edge->geometry(), QRect(296, 36, 8, 596));
  EXPECT_EQ(edge->cursor().shape(), Qt::SplitHCursor);
  // The edge moves with the sidebar; the pointer's path is in the frame's
  // coordinates.
  const QPoint grip(300, 236);
  auto at = [&](int dx) { return edge->mapFrom(frame(), grip + QPoint(dx, 0)); };
  QTest::mousePress(edge, Qt::LeftButton, {}, at(0));
  QTest::mouseMove(edge, at(40));
  EXPECT_EQ(frame()->sidebarWidth().shown(), 340);
  EXPECT_EQ(frame()->stage()->x(), 340);
  // Nothing is written while the drag goes on.
  EXPECT_EQ(scratch_.storedReal(sidebarKey), 300);
  // To 99: closed, keeping the width from before the drag.
  QSignalSpy settled(frame(), &ShellFrame::sidebarSettled);
  QTest::mouseMove(edge, at(-201));
  EXPECT_FALSE(frame()->isSidebarOpen());
  EXPECT_EQ(frame()->sidebarWidth().kept(), 300);
  ASSERT_TRUE(settled.wait(2000));
  // Back out in the same drag: open again.
  QTest::mouseMove(edge, at(-150));
  EXPECT_TRUE(frame()->isSidebarOpen());
  EXPECT_EQ(frame()->sidebarWidth().kept(), 200);
  QTest::mouseRelease(edge, Qt::LeftButton, {}, at(-150));
  EXPECT_EQ(scratch_.storedReal(sidebarKey), 200);

  // A double click brings the ideal width back and forgets the stored one.
  ASSERT_TRUE(settled.wait(2000));
  QTest::mouseDClick(edge, Qt::LeftButton, {}, QPoint(4, 100));
  EXPECT_EQ(frame()->sidebarWidth().kept(), 236);
  EXPECT_EQ(scratch_.storedReal(sidebarKey), std::nullopt);
}

TEST_F(ShellBehaviourTest, WithoutAnOpenStateTheSidebarAlwaysShows) {
  make(std::nullopt);
  show();
  EXPECT_EQ(frame()->sidebarButton(), nullptr);
  EXPECT_EQ(frame()->stage()->geometry(), QRect(236, 8, 756, 624));
  frame()->setSidebarOpen(false);
  EXPECT_TRUE(frame()->isSidebarOpen());
  // Dragged far in, the sidebar stops at its minimum; the pointer then only
  // offers to widen it.
  PanelEdge* edge = frame()->sidebarEdge();
  const QPoint grip(236, 200);
  QTest::mousePress(edge, Qt::LeftButton, {}, edge->mapFrom(frame(), grip));
  QTest::mouseMove(edge, edge->mapFrom(frame(), grip - QPoint(230, 0)));
  QTest::mouseRelease(edge, Qt::LeftButton, {}, edge->mapFrom(frame(), grip - QPoint(230, 0)));
  EXPECT_TRUE(frame()->isSidebarOpen());
  EXPECT_EQ(frame()->sidebarWidth().shown(), 200);
  EXPECT_EQ(edge->pointer(), (PanelEdgeRules::Pointer{true, false}));
}

TEST_F(ShellBehaviourTest, TheEdgeIsAnAdjustableElementNamedAndValued) {
  make(true);
  show();
  frame()->sidebarWidth().setKept(236.4);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(frame()->sidebarEdge());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Sidebar width"));
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("236"));
  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  EXPECT_DOUBLE_EQ(frame()->sidebarWidth().kept(), 256.4);
  EXPECT_EQ(scratch_.storedReal(sidebarKey), 256.4);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_DOUBLE_EQ(frame()->sidebarWidth().kept(), 216.4);
}

TEST_F(ShellBehaviourTest, TitleBarLetsClicksThrough) {
  make(true);
  show();
  ShellTitleBar* bar = frame()->titleBar();
  QWidget* hit = frame()->childAt(bar->geometry().topLeft() + QPoint(10, 10));
  EXPECT_TRUE(hit == nullptr || (hit != bar && !bar->isAncestorOf(hit)));
}

TEST_F(ShellBehaviourTest, TheCommandFollowsTheActiveShellWindow) {
  ShellCommands commands;
  QAction* toggle = commands.toggleSidebar();
  EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
  // Another window, without a shell, is active.
  QWidget other;
  other.resize(200, 100);
  uitest::showAndWait(&other);
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_EQ(toggle->text(), QStringLiteral("Hide Sidebar"));

  make(false);
  frame()->addAction(toggle);
  show();
  frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame()));
  EXPECT_EQ(commands.focusedShell(), frame());
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_EQ(toggle->text(), QStringLiteral("Show Sidebar"));
  QTest::keyClick(frame(), Qt::Key_S, Qt::ControlModifier | Qt::MetaModifier);
  EXPECT_TRUE(frame()->isSidebarOpen());
  EXPECT_EQ(toggle->text(), QStringLiteral("Hide Sidebar"));

  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(toggle->isEnabled());
}

}  // namespace
}  // namespace velmoria::ui
