// The scaled system font and the environment values it reads. Widgets are
// created but never shown; runs on Qt's offscreen platform.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Font/VelSystemFont.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QProxyStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace velmoria::ui {
namespace {

double pixels(const QFont& font, double dpi) {
  return font.pointSizeF() * dpi / 72.0;
}

TEST(VelSystemFont, StandardTextSizeGivesExactlyTheRequestedSize) {
  for (double dpi : {96.0, 120.0, 192.0}) {
    const VelSystemFontModifier label{QFont::DemiBold, std::nullopt, {15, VelTextStyle::subheadline}};
    EXPECT_NEAR(pixels(label.font(VelTextSize::large, dpi), dpi), 15, 1e-9) << dpi;
  }
  const QFont font = VelSystemFontModifier{QFont::Bold, std::nullopt, {12, VelTextStyle::footnote}}.font(
      VelTextSize::large, 96);
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

TEST(VelSystemFont, LargerTextSizesGrowEachStyleAtItsOwnRate) {
  // The same 12 points, once following body text and once following
  // footnotes: at the largest sizes footnotes grow faster than body text.
  const VelScaledMetric body{12, VelTextStyle::body};
  const VelScaledMetric footnote{12, VelTextStyle::footnote};
  EXPECT_NEAR(body.value(VelTextSize::accessibility3), 12 * 40.0 / 17, 1e-9);
  EXPECT_NEAR(footnote.value(VelTextSize::accessibility3), 12 * 33.0 / 13, 1e-9);
  EXPECT_GT(footnote.value(VelTextSize::accessibility3), body.value(VelTextSize::accessibility3));
  // Smaller sizes shrink, never below what the table gives.
  EXPECT_LT(body.value(VelTextSize::xSmall), 12);
  // Every style grows monotonically with the text size.
  for (int style = 0; style <= int(VelTextStyle::caption2); ++style)
    for (int size = 1; size <= int(VelTextSize::accessibility5); ++size)
      EXPECT_GE(textScale(VelTextStyle(style), VelTextSize(size)),
                textScale(VelTextStyle(style), VelTextSize(size - 1)));
}

TEST(VelSystemFont, DesignPicksTheFace) {
  const QFont mono =
      VelSystemFontModifier{QFont::Normal, VelFontDesign::monospaced, {13, VelTextStyle::body}}.font(
          VelTextSize::large, 96);
  EXPECT_EQ(mono.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  const QFont plain = VelSystemFontModifier{QFont::Normal, std::nullopt, {13, VelTextStyle::body}}.font(
      VelTextSize::large, 96);
  EXPECT_EQ(plain.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
}

TEST(VelSystemFont, AppliedFontFollowsTheEnvironmentOfTheWidget) {
  QWidget window;
  auto* label = new QLabel(QStringLiteral("Title"), &window);
  velSystemFont(label, 13, QFont::Normal, std::nullopt, VelTextStyle::body);
  const double dpi = label->logicalDpiY();
  EXPECT_NEAR(pixels(label->font(), dpi), 13, 1e-6);

  VelEnvironment::setTextSize(&window, VelTextSize::accessibility1);
  EXPECT_NEAR(pixels(label->font(), dpi), 13 * 28.0 / 17, 1e-6);

  // Moved into a container with its own text size, it takes that one.
  QWidget other;
  VelEnvironment::setTextSize(&other, VelTextSize::xSmall);
  label->setParent(&other);
  EXPECT_NEAR(pixels(label->font(), dpi), 13 * 14.0 / 17, 1e-6);

  // Applying again replaces the first choice rather than fighting it.
  velSystemFont(label, 20, QFont::Bold, std::nullopt, VelTextStyle::body);
  EXPECT_NEAR(pixels(label->font(), dpi), 20 * 14.0 / 17, 1e-6);
  EXPECT_EQ(label->font().weight(), QFont::Bold);
}

TEST(VelEnvironment, ValuesHaveDefaultsAndTheNearestSettingWins) {
  QWidget window;
  auto* section = new QWidget(&window);
  auto* row = new QWidget(section);
  EXPECT_EQ(VelEnvironment::velScale(row), 1.0);
  EXPECT_EQ(VelEnvironment::formIconScale(row), 1.0);
  EXPECT_EQ(VelEnvironment::macFormRadius(row), 22.0);
  EXPECT_EQ(VelEnvironment::textSize(row), VelTextSize::large);
  EXPECT_FALSE(VelEnvironment::reduceMotion(row));

  VelEnvironment::setMacFormRadius(&window, 12);
  VelEnvironment::setVelScale(&window, 0.86);
  VelEnvironment::setVelScale(section, 1.5);
  EXPECT_EQ(VelEnvironment::macFormRadius(row), 12.0);
  EXPECT_EQ(VelEnvironment::velScale(row), 1.5);
  EXPECT_EQ(VelEnvironment::velScale(&window), 0.86);

  // Another window is untouched: nothing is process-wide.
  QWidget elsewhere;
  EXPECT_EQ(VelEnvironment::macFormRadius(&elsewhere), 22.0);
}

TEST(VelEnvironment, ReducedMotionFollowsTheDesktopUntilAContainerSetsIt) {
  // A style that follows a desktop with its animations turned off.
  struct StillStyle : QProxyStyle {
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
      if (hint == SH_Widget_Animation_Duration) return 0;
      return QProxyStyle::styleHint(hint, option, widget, answer);
    }
  };
  StillStyle still;
  QWidget window;
  auto* row = new QWidget(&window);
  EXPECT_FALSE(VelEnvironment::reduceMotion(row));
  window.setStyle(&still);
  row->setStyle(&still);
  EXPECT_TRUE(VelEnvironment::desktopReducesMotion(row));
  EXPECT_TRUE(VelEnvironment::reduceMotion(row));
  // A container's own setting wins over the desktop's.
  VelEnvironment::setReduceMotion(&window, false);
  EXPECT_FALSE(VelEnvironment::reduceMotion(row));
  row->setStyle(nullptr);
  window.setStyle(nullptr);
}

TEST(VelEnvironment, ChangesReachEveryDescendantOnce) {
  struct Counter : QWidget {
    using QWidget::QWidget;
    int changes = 0;
    bool event(QEvent* e) override {
      if (e->type() == VelEnvironment::changed()) ++changes;
      return QWidget::event(e);
    }
  };
  QWidget window;
  auto* middle = new Counter(&window);
  auto* leaf = new Counter(middle);
  VelEnvironment::setFormIconScale(&window, 1.5);
  EXPECT_EQ(middle->changes, 1);
  EXPECT_EQ(leaf->changes, 1);
  // Setting the same value again is not a change.
  VelEnvironment::setFormIconScale(&window, 1.5);
  EXPECT_EQ(leaf->changes, 1);
}

}  // namespace
}  // namespace velmoria::ui
