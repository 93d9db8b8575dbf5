// The row action button on a private X server: its reach beyond the drawn
// circle, its words and its glass.
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Glass/GlassBar.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace velmoria::ui {
namespace {

class RowActionButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 200);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* section = new MacFormSection;
    auto* trailing = new QWidget;
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    neighbour_ = new QPushButton(QStringLiteral("Other"));
    buttons->addWidget(neighbour_);
    button_ =
        new RowActionButton(QStringLiteral("Remove Device"), QStringLiteral("minus"), [this] { ++pressed_; });
    buttons->addWidget(button_);
    section->addRow(new MacFormRow(QStringLiteral("Device"), std::nullopt, nullptr, trailing));
    layout->addWidget(section);
    layout->addStretch(1);
    uitest::showAndWait(window_.get());
  }

  // Clicks at `offset` from the button's centre, on whatever widget is there.
  void clickAt(QPoint offset) {
    const QPoint point = button_->mapTo(window_.get(), button_->rect().center() + QPoint(1, 1) + offset);
    QWidget* target = window_->childAt(point);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window_.get(), point));
  }

  std::unique_ptr<QWidget> window_;
  RowActionButton* button_ = nullptr;
  QPushButton* neighbour_ = nullptr;
  int pressed_ = 0;
};

TEST_F(RowActionButtonTest, ReactsUpToEightPointsOutsideItsCircle) {
  EXPECT_EQ(button_->size(), QSize(28, 28));
  clickAt(QPoint(0, 0));
  EXPECT_EQ(pressed_, 1);
  // Below the 28-point circle, on the row: 14 + 7 from the centre.
  clickAt(QPoint(0, 21));
  EXPECT_EQ(pressed_, 2);
  // To the right, on the row's padding.
  clickAt(QPoint(21, 0));
  EXPECT_EQ(pressed_, 3);
  // Diagonally inside the reach, outside the widget's own square.
  clickAt(QPoint(14, 14));
  EXPECT_EQ(pressed_, 4);
  // Beyond the reach nothing happens.
  clickAt(QPoint(0, 24));
  clickAt(QPoint(17, 17));
  EXPECT_EQ(pressed_, 4);
}

TEST_F(RowActionButtonTest, AnotherControlKeepsItsOwnClicks) {
  int neighbourClicks = 0;
  QObject::connect(neighbour_, &QPushButton::clicked, [&] { ++neighbourClicks; });
  // The neighbour's right edge lies 8 from the button: inside the reach.
  const QPoint edge =
      neighbour_->mapTo(window_.get(), QPoint(neighbour_->width() - 2, neighbour_->height() / 2));
  QTest::mouseClick(neighbour_, Qt::LeftButton, {}, neighbour_->mapFrom(window_.get(), edge));
  EXPECT_EQ(neighbourClicks, 1);
  EXPECT_EQ(pressed_, 0);
}

TEST_F(RowActionButtonTest, ADisabledButtonLetsClicksThrough) {
  button_->setEnabled(false);
  clickAt(QPoint(0, 21));
  clickAt(QPoint(0, 0));
  EXPECT_EQ(pressed_, 0);
}

TEST_F(RowActionButtonTest, LabelIsTooltipAndAccessibleName) {
  EXPECT_EQ(button_->toolTip(), QStringLiteral("Remove Device"));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), button_->toolTip());
  EXPECT_EQ(accessible->role(), QAccessible::Button);
}

TEST_F(RowActionButtonTest, DrawsInkOnAGlassCircle) {
  const QImage whole = uitest::grabOf(window_.get());
  const QImage image = whole.copy(QRect(button_->mapTo(window_.get(), QPoint(0, 0)), button_->size()));
  const QColor ink = Vel::Palette::ink.resolve(VelAppearance::light);
  // The minus runs across the middle.
  QColor darkest = Qt::white;
  for (int y = 12; y <= 16; ++y)
    if (image.pixelColor(14, y).lightness() < darkest.lightness()) darkest = image.pixelColor(14, y);
  EXPECT_TRUE(uitest::near(darkest, ink, 40)) << darkest.name().toStdString();
  // The corners lie outside the circle: the card shows there.
  const QColor card = Vel::Palette::card.resolve(VelAppearance::light);
  EXPECT_TRUE(uitest::near(image.pixelColor(0, 0), card, 2));
  // Inside the rim, off the symbol: glass, which lies a shade off the card.
  const QColor glass = image.pixelColor(14, 24);
  EXPECT_GT(glass.lightness(), 200);
  EXPECT_FALSE(uitest::near(glass, card, 0));
}

TEST(GlassBar, CircleFitsTheShortSideAndCapsuleRoundsItsEnds) {
  VELMORIA_REQUIRE_X();
  QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GlassBar::paint(painter, QRectF(0, 0, 80, 40), GlassBar::Shape::circle, VelAppearance::light, {});
  }
  // A 40-point circle in the middle: its centre painted, the far ends not.
  EXPECT_GT(image.pixelColor(40, 20).alpha(), 0);
  EXPECT_EQ(image.pixelColor(5, 20).alpha(), 0);
  EXPECT_EQ(image.pixelColor(75, 20).alpha(), 0);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    GlassBar::paint(painter, QRectF(0, 0, 80, 40), GlassBar::Shape::capsule, VelAppearance::light, {});
  }
  EXPECT_GT(image.pixelColor(5, 20).alpha(), 0);
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
}

TEST(GlassBar, GroupLaysItsControlsSideBySideWithoutSpacing) {
  VELMORIA_REQUIRE_X();
  GlassBar::Group group;
  QAbstractButton* buttons[] = {
      GlassBar::button(QStringLiteral("Back"), QStringLiteral("arrow.clockwise"), {}),
      GlassBar::button(QStringLiteral("Lock"), QStringLiteral("lock"), {}),
      GlassBar::button(QStringLiteral("Close"), QStringLiteral("xmark"), {}),
  };
  for (QAbstractButton* b : buttons) group.addControl(b);
  uitest::showAndWait(&group);
  EXPECT_EQ(buttons[0]->size(), QSize(36, 36));
  EXPECT_EQ(buttons[1]->x(), buttons[0]->geometry().right() + 1);
  EXPECT_EQ(buttons[2]->x(), buttons[1]->geometry().right() + 1);
  EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Lock"));
}

}  // namespace
}  // namespace velmoria::ui
