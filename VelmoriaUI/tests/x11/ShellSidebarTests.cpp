// The sidebar column's views on a private X server: where the list starts,
// how its fades follow the scrolling, and the rows.
#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"
#include "VelmoriaUI/Shell/ShellFloor.h"
#include "VelmoriaUI/Shell/ShellSidebar.h"
#include "VelmoriaUI/Shell/SidebarRow.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace velmoria::ui {
namespace {

// Builds a sidebar column inside a small window, shows it, and checks positions, fade lengths,
// accessibility data and pixels against fixed numbers. The fixture makes the window and an empty
// column; a test then adds rows or sections, shows the window so that the layout has run, and only
// then measures. Positions are mostly taken in the window's coordinates, so they include every
// inset between the window and the row. The helper here makes an unselected row without a count,
// whose default action does nothing but is still an action.
SidebarRow* row(
    const char* title, std::function<void()> action = [] {}) {
  return new SidebarRow({QString::fromUtf8(title), QStringLiteral("display"), std::nullopt, std::nullopt,
                         std::nullopt, false, std::move(action)});
}

class ShellSidebarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    // On the floor, as in a shell.
    window_ = std::make_unique<SidebarGlass>();
    window_->resize(236, 300);
    auto* layout = new QVBoxLayout(window_.get());
    // The expected positions count from the window's edges, so the layout may add no margin of its
    // own around the column.
    layout->setContentsMargins(0, 0, 0, 0);
    sidebar_ = new ShellSidebar;
    layout->addWidget(sidebar_);
  }
  // Twenty rows of 30 with gaps of 2 come to 638, well over the window's height of 300, so a list
  // filled this way has to scroll.
  void fill(int rows) {
    for (int i = 0; i < rows; ++i) {
      SidebarRow* added = row("Row");
      rows_.push_back(added);
      sidebar_->addItem(added);
    }
  }
  // Meaningful only once the window is shown and laid out. The result moves with the list's
  // scrolling, so the tests read it while the list is still at its start.
  int topOf(QWidget* widget) const { return widget->mapTo(window_.get(), QPoint(0, 0)).y(); }

  std::unique_ptr<QWidget> window_;
  // Belongs to the window once the layout takes it, and is deleted with it.
  ShellSidebar* sidebar_ = nullptr;
  std::vector<SidebarRow*> rows_;
};

TEST_F(ShellSidebarTest, WithoutTopContentTheListStartsEightBelowTheButtonsRow) {
  fill(20);
  uitest::showAndWait(window_.get());
  EXPECT_EQ(topOf(rows_[0]), 30 + 8);
  EXPECT_EQ(rows_[0]->x(), 10);
  // Of the column's 236, the row leaves 10 at the leading side and 8 at the trailing side, which
  // makes it 218 wide.
  EXPECT_EQ(rows_[0]->width(), 236 - 10 - 8);
  EXPECT_EQ(rows_[0]->height(), 30);
  EXPECT_EQ(topOf(rows_[1]) - topOf(rows_[0]), 30 + 2);
  ASSERT_NE(sidebar_->fades(), nullptr);
  // At rest the top fade is as long as the gap above the first row, so it covers no row yet.
  EXPECT_EQ(sidebar_->fades()->topBand(), (ScrollEdgeFade::Band{0, 8}));
  EXPECT_EQ(sidebar_->fades()->bottomBand(), (ScrollEdgeFade::Band{0, 12}));
  EXPECT_EQ(sidebar_->list()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The policy only hides the bar. Its range and value still work, and the steps below scroll
  // through them.
  EXPECT_EQ(sidebar_->list()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  // The top fade grows with the scrolling, up to 12.
  QScrollBar* bar = sidebar_->list()->verticalScrollBar();
  // A scroll bar clamps its value to its maximum, so with a shorter range the step to 20 would not
  // get there. Scrolled by 3 the fade is 8 + 3 = 11; by 20 it would be 28 and is held at 12.
  ASSERT_GT(bar->maximum(), 20);
  bar->setValue(3);
  EXPECT_EQ(sidebar_->fades()->topBand(), (ScrollEdgeFade::Band{0, 11}));
  bar->setValue(20);
  EXPECT_EQ(sidebar_->fades()->topBand(), (ScrollEdgeFade::Band{0, 12}));
  // At the end the last row clears the bottom fade: the list is padded by 12.
  bar->setValue(bar->maximum());
  const QRect last(rows_.back()->mapTo(sidebar_->list()->viewport(), QPoint(0, 0)), rows_.back()->size());
  // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1: in a
  // viewport 300 high, a row from 258 to 287 leaves 300 - 287 - 1 = 12.
  EXPECT_EQ(sidebar_->list()->viewport()->height() - last.bottom() - 1, 12);
}

TEST_F(ShellSidebarTest, UnderTopContentTheListStartsTwoBelowIt) {
  auto* search = row("Search");
  sidebar_->addTop(search);
  fill(20);
  auto* settings = row("Settings");
  sidebar_->addBottom(settings);
  uitest::showAndWait(window_.get());
  EXPECT_EQ(topOf(search), 30 + 8);
  EXPECT_EQ(search->x(), 10);
  EXPECT_EQ(topOf(rows_[0]), topOf(search) + search->height() + 2);
  EXPECT_EQ(sidebar_->fades()->topBand(), (ScrollEdgeFade::Band{0, 2}));
  // Starting from a gap of 2, scrolling by 10 brings the fade exactly to its limit of 12.
  sidebar_->list()->verticalScrollBar()->setValue(10);
  EXPECT_EQ(sidebar_->fades()->topBand(), (ScrollEdgeFade::Band{0, 12}));
  // The bottom area is inset 8 on every side.
  EXPECT_EQ(settings->x(), 8);
  EXPECT_EQ(window_->height() - (topOf(settings) + settings->height()), 8);
}

TEST_F(ShellSidebarTest, ASectionTitleIsAHeadingAndRowsFollowTwoApart) {
  auto* section = new SidebarSection(QStringLiteral("Library"));
  auto* first = row("First");
  auto* second = row("Second");
  section->addRow(first);
  section->addRow(second);
  auto* sections = new SidebarSections;
  sections->addSection(section);
  // Made without a title, so it has no label at all, and the distance from the row above is purely
  // the gap between sections.
  auto* other = new SidebarSection;
  auto* third = row("Third");
  other->addRow(third);
  sections->addSection(other);
  sidebar_->addItem(sections);
  uitest::showAndWait(window_.get());
  ASSERT_NE(section->titleLabel(), nullptr);
  EXPECT_EQ(other->titleLabel(), nullptr);
  EXPECT_EQ(section->titleLabel()->contentsMargins(), QMargins(10, 2, 0, 2));
  EXPECT_EQ(topOf(second) - (topOf(first) + first->height()), 2);
  EXPECT_EQ(topOf(third) - (topOf(second) + second->height()), 18);
  QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(section->titleLabel());
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Library"));
}

TEST_F(ShellSidebarTest, RowsWithAndWithoutAnAction) {
  int clicks = 0;
  auto* button = new SidebarRow({QStringLiteral("Computers"), QStringLiteral("display"), 1234, std::nullopt,
                                 std::nullopt, true, [&] { ++clicks; }});
  // Selected like the button above, but with an empty function for its action, which is what sets
  // a plain row apart from the one made by the helper.
  auto* plain = new SidebarRow({QStringLiteral("Read Only"),
                                QStringLiteral("lock"),
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                true,
                                {}});
  sidebar_->addItem(button);
  sidebar_->addItem(plain);
  uitest::showAndWait(window_.get());

  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(clicks, 1);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_TRUE(accessible->state().selected);

  // Not a button: clicks fall through to the list below it.
  EXPECT_TRUE(plain->testAttribute(Qt::WA_TransparentForMouseEvents));
  const QPoint centre = plain->mapTo(window_.get(), plain->rect().center());
  // childAt() passes over widgets that are transparent to the mouse, so it finds what lies behind
  // the row, as a real click would.
  EXPECT_NE(window_->childAt(centre), plain);
  EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
  QAccessibleInterface* text = QAccessible::queryAccessibleInterface(plain);
  EXPECT_EQ(text->role(), QAccessible::StaticText);
  // Having no action interface and having one that lists no actions are both accepted: either way
  // assistive tools are offered nothing to press.
  EXPECT_TRUE(text->actionInterface() == nullptr || text->actionInterface()->actionNames().isEmpty());
  // Selected without a count: nothing at the trailing end.
  EXPECT_EQ(plain->countText(), QString());
}

TEST_F(ShellSidebarTest, CountsAreWrittenTheLocaleWayAndSelectionShowsAWash) {
  auto* counted = new SidebarRow({QStringLiteral("Computers"), QStringLiteral("display"), 1234, std::nullopt,
                                  std::nullopt, false, [] {}});
  sidebar_->addItem(counted);
  counted->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(counted->countText(), QStringLiteral("1,234"));
  counted->setLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(counted->countText(), QStringLiteral("1.234"));
  // The grouping follows the row's own locale and changes as soon as that is set, without the
  // window being shown.
  counted->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

  uitest::showAndWait(window_.get());
  const QColor floor = SidebarGlass::color().resolve(VelAppearance::light);
  QImage image = uitest::grabOf(window_.get());
  const QPoint origin = counted->mapTo(window_.get(), QPoint(0, 0));
  // Right of the count, left of the inset: background.
  const QPoint spot = origin + QPoint(counted->width() - 4, counted->height() / 2);
  EXPECT_TRUE(uitest::near(image.pixelColor(spot), floor)) << image.pixelColor(spot).name().toStdString();
  counted->setSelected(true);
  // The first picture is a copy from before the selection, so a new one is needed to see the wash.
  image = uitest::grabOf(window_.get());
  // A black wash of 7 percent leaves 93 percent of each channel: 240 becomes 223.2, rounded to
  // 223. The comparison below allows 2 for rounding in the drawing.
  const QColor wash(int(std::lround(floor.red() * 0.93)), int(std::lround(floor.green() * 0.93)),
                    int(std::lround(floor.blue() * 0.93)));
  EXPECT_TRUE(uitest::near(image.pixelColor(spot), wash, 2)) << image.pixelColor(spot).name().toStdString();
  // The rounded corners leave the floor.
  EXPECT_TRUE(uitest::near(image.pixelColor(origin), floor));
}

}  // namespace
}  // namespace velmoria::ui
