// The kit's button on a private X server: its surfaces, press, hover, busy
// and disabled looks, its size inside the shell's stage, and the control
// column.
#include "VelmoriaUI/Button/ControlColumn.h"
#include "VelmoriaUI/Button/VelButtonBody.h"
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace velmoria::ui {
namespace {

using uitest::near;
using Kind = VelButtonStyle::Kind;

class VelButtonTest : public ::testing::TestWithParam<VelAppearance> {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window_.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    primary_ = new VelButtonBody(QStringLiteral("Connect"), {Kind::primary});
    secondary_ = new VelButtonBody(QStringLiteral("Not Now"), {Kind::secondary});
    busy_ = new VelButtonBody(QStringLiteral("Syncing"), {Kind::primary, true});
    disabled_ = new VelButtonBody(QStringLiteral("Disabled"), {Kind::primary});
    disabled_->setEnabled(false);
    for (QWidget* button : {primary_, secondary_, busy_, disabled_}) row->addWidget(button);
    uitest::setDark(window_.get(), dark());
    uitest::showAndWait(window_.get());
  }

  bool dark() const { return GetParam() == VelAppearance::dark; }
  QColor background() const { return window_->palette().color(QPalette::Window); }
  QImage grab() const { return uitest::grabOf(window_.get()); }
  QPoint at(QWidget* button, QPoint point) const { return button->mapTo(window_.get(), point); }

  std::unique_ptr<QWidget> window_;
  VelButtonBody* primary_ = nullptr;
  VelButtonBody* secondary_ = nullptr;
  VelButtonBody* busy_ = nullptr;
  VelButtonBody* disabled_ = nullptr;
};

// (Not at twice the pixels: QWidget::render() into a denser image misplaces
// what a graphics effect draws. A screen of that density shows it right.)
//
// In the saved picture the four buttons stand in one row at one height, and
// the busy one shows its indicator before its label: a ring in the label's
// colour, hollow, on the button's ink.
TEST_P(VelButtonTest, ButtonsAreSavedWithTheBusyIndicatorBeforeTheLabel) {
  const QImage image = grab();
  uitest::saveArtefact(image, dark() ? QStringLiteral("buttons-dark") : QStringLiteral("buttons-light"));
  ASSERT_EQ(image.size(), window_->size());
  for (QWidget* button : {primary_, secondary_, busy_, disabled_}) {
    EXPECT_EQ(button->height(), 44);
    EXPECT_EQ(button->y(), primary_->y());
  }

  const QColor ink = Vel::Palette::ink.resolve(GetParam());
  const int middle = busy_->height() / 2;
  const auto isInk = [&](int x, int y) { return near(image.pixelColor(at(busy_, QPoint(x, y))), ink, 12); };
  int ringLeft = 6;
  while (ringLeft < busy_->width() && isInk(ringLeft, middle)) ++ringLeft;
  // The ring (16 points across, drawn 1.5 inside) comes first, in the
  // button's left third; the label, centred with it, starts past that.
  ASSERT_LT(ringLeft, busy_->width() / 3) << "nothing before the label";
  // Samples in the middle of the ring's line, which is 2 to 3 pixels wide.
  const int centre = ringLeft + 7;
  EXPECT_TRUE(isInk(centre, middle)) << "the ring is not hollow";
  EXPECT_FALSE(isInk(centre, middle - 7)) << "no top to the ring";
  EXPECT_FALSE(isInk(centre, middle + 6)) << "no bottom to the ring";
  EXPECT_FALSE(isInk(centre + 7, middle)) << "no right side to the ring";
  // Then ink again before the label begins.
  EXPECT_TRUE(isInk(centre + 11, middle)) << "the label runs into the ring";
}

TEST_P(VelButtonTest, PrimaryIsInkWithBevelAndDropShadow) {
  const QImage image = grab();
  const QColor ink = Vel::Palette::ink.resolve(GetParam());
  const int middle = primary_->height() / 2;
  EXPECT_EQ(primary_->height(), 44);
  // The fill, away from the label and the bevel.
  EXPECT_TRUE(near(image.pixelColor(at(primary_, QPoint(6, middle))), ink, 4))
      << image.pixelColor(at(primary_, QPoint(6, middle))).name().toStdString();
  // The top edge catches a highlight in the light look, a shade in the dark.
  const QColor top = image.pixelColor(at(primary_, QPoint(primary_->width() / 2, 0)));
  if (dark()) {
    EXPECT_LT(top.lightness(), ink.lightness() - 8) << top.name().toStdString();
  } else {
    EXPECT_GT(top.lightness(), ink.lightness() + 40) << top.name().toStdString();
  }
  // Below the button the drop shadow darkens the window, fading out.
  const QColor below = image.pixelColor(at(primary_, QPoint(primary_->width() / 2, primary_->height() + 1)));
  const QColor further =
      image.pixelColor(at(primary_, QPoint(primary_->width() / 2, primary_->height() + 12)));
  // (The dark look's shadows are faint: a shade, not a halo.)
  EXPECT_LT(below.lightness(), background().lightness() - (dark() ? 0 : 4)) << below.name().toStdString();
  EXPECT_TRUE(near(further, background(), 2)) << further.name().toStdString();
  // The label is paper.
  QColor lightest = Vel::Palette::ink.resolve(GetParam());
  const QColor paper = Vel::Palette::paper.resolve(GetParam());
  for (int x = 16; x < primary_->width() - 16; ++x) {
    const QColor pixel = image.pixelColor(at(primary_, QPoint(x, middle)));
    if (std::abs(pixel.lightness() - paper.lightness()) < std::abs(lightest.lightness() - paper.lightness()))
      lightest = pixel;
  }
  EXPECT_TRUE(near(lightest, paper, 40)) << lightest.name().toStdString();
}

TEST_P(VelButtonTest, SecondaryIsACardWithABorderInsideItsEdge) {
  const QImage image = grab();
  const int middle = secondary_->height() / 2;
  EXPECT_TRUE(
      near(image.pixelColor(at(secondary_, QPoint(0, middle))), Vel::Palette::border.resolve(GetParam())));
  EXPECT_TRUE(
      near(image.pixelColor(at(secondary_, QPoint(1, middle))), Vel::Palette::card.resolve(GetParam())));
  EXPECT_TRUE(near(image.pixelColor(at(secondary_, QPoint(-1, middle))), background()));
  // Rounded by 10: the corner pixel is the window's.
  EXPECT_TRUE(near(image.pixelColor(at(secondary_, QPoint(0, 0))), background(), 12));
}

TEST_P(VelButtonTest, DisabledIsHalfTransparentButBusyIsNot) {
  const QImage image = grab();
  const QColor ink = Vel::Palette::ink.resolve(GetParam());
  const QColor half((ink.red() + background().red()) / 2, (ink.green() + background().green()) / 2,
                    (ink.blue() + background().blue()) / 2);
  EXPECT_TRUE(near(image.pixelColor(at(disabled_, QPoint(6, disabled_->height() / 2))), half, 4));
  busy_->setEnabled(false);
  EXPECT_EQ(busy_->currentOpacity(), 1);
  EXPECT_TRUE(near(grab().pixelColor(at(busy_, QPoint(6, busy_->height() / 2))), ink, 4));
}

TEST_P(VelButtonTest, HoverBrightensThePrimaryBevelAndSurfacesAreKept) {
  const int renders = primary_->surfaceRenders();
  primary_->repaint();
  primary_->repaint();
  EXPECT_EQ(primary_->surfaceRenders(), renders);
  const QPoint top(primary_->width() / 2, 0);
  const QColor rest = grab().pixelColor(at(primary_, top));

  QTest::mouseMove(primary_, primary_->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return primary_->isHovering(); }, 2000));
  const QColor hovered = grab().pixelColor(at(primary_, top));
  // Light: brighter highlights. Dark: a deeper inner shade (on the other
  // corner), so only that the surface changed is checked here.
  if (!dark()) {
    EXPECT_GT(hovered.lightness(), rest.lightness());
  }
  EXPECT_EQ(primary_->surfaceRenders(), renders + 1);
  // Going back and forth needs no new rendering; a new size does.
  QTest::mouseMove(window_.get(), QPoint(2, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !primary_->isHovering(); }, 2000));
  primary_->repaint();
  EXPECT_EQ(primary_->surfaceRenders(), renders + 1);
  primary_->setFixedWidth(primary_->width() + 10);
  uitest::syncWithServer();
  primary_->repaint();
  EXPECT_EQ(primary_->surfaceRenders(), renders + 2);
}

INSTANTIATE_TEST_SUITE_P(Appearances, VelButtonTest,
                         ::testing::Values(VelAppearance::light, VelAppearance::dark), [](const auto& info) {
                           return info.param == VelAppearance::dark ? "dark" : "light";
                         });

class VelButtonBehaviour : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window_.get());
    button_ = new VelButtonBody(QStringLiteral("Connect"));
    row->addWidget(button_);
  }
  std::unique_ptr<QWidget> window_;
  VelButtonBody* button_ = nullptr;
};

TEST_F(VelButtonBehaviour, PressShrinksOrUnderReducedMotionDims) {
  uitest::showAndWait(window_.get());
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->pressedness() == 1; }, 2000));
  EXPECT_DOUBLE_EQ(button_->currentScale(), 0.97);
  EXPECT_EQ(button_->currentOpacity(), 1);
  QTest::mouseRelease(button_, Qt::LeftButton, {}, button_->rect().center());
  EXPECT_EQ(clicked.count(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->pressedness() == 0; }, 2000));

  VelEnvironment::setReduceMotion(window_.get(), true);
  QTest::mousePress(button_, Qt::LeftButton, {}, button_->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return button_->pressedness() == 1; }, 2000));
  EXPECT_EQ(button_->currentScale(), 1);
  EXPECT_DOUBLE_EQ(button_->currentOpacity(), 0.7);
  QTest::mouseRelease(button_, Qt::LeftButton, {}, button_->rect().center());
}

TEST_F(VelButtonBehaviour, ABusyButtonTakesNoClicksOrKeysAndShowsNoPress) {
  button_->setBusy(true);
  uitest::showAndWait(window_.get());
  QSignalSpy clicked(button_, &QAbstractButton::clicked);
  QTest::mouseClick(button_, Qt::LeftButton, {}, button_->rect().center());
  button_->setFocus();
  QTest::keyClick(button_, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(button_->pressedness(), 0);
  // The indicator sits before the label: the button is wider than idle.
  const int busyWidth = button_->sizeHint().width();
  button_->setBusy(false);
  EXPECT_EQ(busyWidth - button_->sizeHint().width(), 16 + 8);
  QTest::keyClick(button_, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(VelButtonBehaviour, InsideTheStageEveryLengthIsScaled) {
  const QSize standard = button_->sizeHint();
  VelEnvironment::setVelScale(window_.get(), Vel::Scale::stage);
  EXPECT_EQ(button_->sizeHint().height(), 38);  // 37.84
  EXPECT_LT(button_->sizeHint().width(), standard.width());
  uitest::showAndWait(window_.get());
  EXPECT_DOUBLE_EQ(VelButtonStyle::font(VelEnvironment::velScale(button_)).font(button_).pointSizeF(),
                   12.9 * 72 / button_->logicalDpiY());
}

TEST(ControlColumnBox, CentresItsContentAtTheColumnWidth) {
  VELMORIA_REQUIRE_X();
  auto* content = new QWidget;
  ControlColumnBox box(content, ControlColumn{720, 20});
  box.resize(500, 100);
  uitest::showAndWait(&box);
  EXPECT_EQ(content->geometry(), QRect(20, 0, 460, 100));
  box.resize(900, 100);
  uitest::syncWithServer();
  EXPECT_EQ(content->geometry(), QRect(90, 0, 720, 100));
}

}  // namespace
}  // namespace velmoria::ui
