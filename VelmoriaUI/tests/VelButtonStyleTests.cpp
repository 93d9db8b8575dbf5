// The button style's rules and the control column's width.
#include "VelmoriaUI/Button/ControlColumn.h"
#include "VelmoriaUI/Button/VelButtonStyle.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmoria::ui {
namespace {

TEST(VelButtonStyle, MetricsFollowTheScaleButTheBorderDoesNot) {
  const auto standard = VelButtonStyle::metrics(1);
  EXPECT_EQ(standard.radius, 10);
  EXPECT_EQ(standard.minimumHeight, 44);
  EXPECT_EQ(standard.horizontalPadding, 16);
  EXPECT_EQ(standard.verticalPadding, 12);
  EXPECT_EQ(standard.spacing, 8);
  EXPECT_EQ(standard.fontSize, 15);
  // Inside the shell's stage.
  const auto stage = VelButtonStyle::metrics(Vel::Scale::stage);
  // Stage values are the standard ones times 0.86, for example 44 * 0.86 = 37.84. Such products
  // may be off in the last bits, hence the DOUBLE_EQ comparisons, while the unscaled border is
  // compared exactly.
  EXPECT_DOUBLE_EQ(stage.radius, 8.6);
  EXPECT_DOUBLE_EQ(stage.minimumHeight, 37.84);
  EXPECT_DOUBLE_EQ(stage.horizontalPadding, 13.76);
  EXPECT_DOUBLE_EQ(stage.verticalPadding, 10.32);
  EXPECT_DOUBLE_EQ(stage.fontSize, 12.9);
  EXPECT_DOUBLE_EQ(stage.spacing, 6.88);
  EXPECT_EQ(stage.borderWidth, 2);
  // The label follows the subheadline style, semibold, 12.9 at the standard text size.
  const VelSystemFontModifier font = VelButtonStyle::font(Vel::Scale::stage);
  EXPECT_EQ(font.weight, QFont::DemiBold);
  EXPECT_EQ(font.size.relativeTo, VelTextStyle::subheadline);
  // The font keeps its size as a metric tied to a text style, so a concrete size exists only once
  // a text size is given.
  EXPECT_DOUBLE_EQ(font.size.value(VelTextSize::large), 12.9);
}

TEST(VelButtonStyle, PressAndDisabledLooks) {
  const VelButtonStyle idle{VelButtonStyle::Kind::primary, false};
  const VelButtonStyle busy{VelButtonStyle::Kind::primary, true};
  struct Case {
    const char* what;
    VelButtonStyle style;
    bool enabled;
    bool reduceMotion;
    double pressedness;
    double opacity;
    double scale;
  };
  // Pressing takes 0.03 off the scale in proportion to pressedness, so 0.5 gives 0.985. Under
  // reduced motion it takes 0.3 off the opacity instead. Disabled replaces that dimming and does
  // not multiply with it: 0.5, not 0.35. A busy button is exempt from the disabled look.
  const Case cases[] = {
      {"at rest", idle, true, false, 0, 1, 1},
      {"pressed: shrinks", idle, true, false, 1, 1, 0.97},
      {"half way into the press", idle, true, false, 0.5, 1, 0.985},
      {"pressed, reduced motion: dims instead", idle, true, true, 1, 0.7, 1},
      {"disabled", idle, false, false, 0, 0.5, 1},
      {"disabled while pressed under reduced motion", idle, false, true, 1, 0.5, 1},
      {"busy and disabled: full opacity", busy, false, false, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two functions take the motion setting in different forms, an enum for opacity and a bool
    // for the scale, so the flag is translated here.
    const auto motion = c.reduceMotion ? VelButtonStyle::Motion::reduced : VelButtonStyle::Motion::full;
    EXPECT_DOUBLE_EQ(c.style.opacity(c.enabled, motion, c.pressedness), c.opacity);
    EXPECT_DOUBLE_EQ(VelButtonStyle::pressScale(c.pressedness, c.reduceMotion), c.scale);
  }
  EXPECT_TRUE(idle.showsPressed(true));
  // A busy button ignores the press even while it is held down.
  EXPECT_FALSE(busy.showsPressed(true));
  EXPECT_EQ(VelButtonStyle::labelColor(VelButtonStyle::Kind::primary), Vel::Palette::paper);
  EXPECT_EQ(VelButtonStyle::labelColor(VelButtonStyle::Kind::secondary), Vel::Palette::ink);
}

TEST(VelButtonStyle, HoverRaisesTheHighlightsInLightAndTheShadeInDark) {
  const auto& light = VelButtonStyle::shadowStack(VelAppearance::light, false);
  const auto& lightHover = VelButtonStyle::shadowStack(VelAppearance::light, true);
  // Light hover changes layers 0 and 1. In dark only layer 1 is checked here.
  EXPECT_EQ(light[0].alpha, 0.4);
  EXPECT_EQ(lightHover[0].alpha, 0.52);
  EXPECT_EQ(light[1].alpha, 0.24);
  EXPECT_EQ(lightHover[1].alpha, 0.31);
  EXPECT_EQ(VelButtonStyle::shadowStack(VelAppearance::dark, false)[1].alpha, 0.14);
  EXPECT_EQ(VelButtonStyle::shadowStack(VelAppearance::dark, true)[1].alpha, 0.18);
}

TEST(ControlColumn, WidthIsWhatTheMarginsLeaveUpToTheMaximum) {
  const ControlColumn column{720, 20};
  EXPECT_EQ(column.width(500), 460);
  EXPECT_EQ(column.width(900), 720);
  // Two margins of 20 exceed the 30 available, and the width stops at 0 instead of going to -10.
  EXPECT_EQ(column.width(30), 0);
  // Comparisons with NaN are false, so a plain min and max may let it through depending on their
  // argument order. It has to end as 0.
  EXPECT_EQ(column.width(std::nan("")), 0);
  const ControlColumn scaled = ControlColumn::scaled(0.5);
  EXPECT_EQ(scaled.maximumWidth, 441.5);
  // The margin is still 20 at scale 0.5.
  EXPECT_EQ(scaled.margin, 20);
}

}  // namespace
}  // namespace velmoria::ui
