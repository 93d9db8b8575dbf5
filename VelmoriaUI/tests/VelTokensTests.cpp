// Design tokens: colour resolution, shadow stacks and animations. Pure values;
// runs on Qt's offscreen platform.
#include "VelmoriaUI/Tokens/Vel.h"

#include <gtest/gtest.h>

#include <QPalette>

#include <unordered_set>

namespace velmoria::ui {
namespace {

// One token with the colour expected in each appearance; the name only labels failures.
struct PaletteCase {
  const char* name;
  VelColor color;
  QColor light;
  QColor dark;
};

TEST(VelPalette, ResolvesEachColourForTheAppearance) {
  const PaletteCase cases[] = {
      {"ink", Vel::Palette::ink, QColor(0x11, 0x11, 0x14), QColor(0xF5, 0xF5, 0xF7)},
      {"paper", Vel::Palette::paper, QColor(0xFF, 0xFF, 0xFF), QColor(0x11, 0x11, 0x14)},
      {"secondaryInk", Vel::Palette::secondaryInk, QColor(0x3C, 0x3C, 0x43), QColor(0xD1, 0xD1, 0xD6)},
      {"tertiaryInk", Vel::Palette::tertiaryInk, QColor(0x5B, 0x5B, 0x63), QColor(0x98, 0x98, 0x9F)},
      {"canvas", Vel::Palette::canvas, QColor(0xF2, 0xF2, 0xF7), QColor(0x1C, 0x1C, 0x1E)},
      {"card", Vel::Palette::card, QColor(0xFF, 0xFF, 0xFF), QColor(0x2C, 0x2C, 0x2E)},
      {"stage", Vel::Palette::stage, QColor(0xE9, 0xE9, 0xEE), QColor(0x1C, 0x1C, 0x1E)},
      {"green", Vel::Palette::green, QColor(0x1E, 0x8E, 0x4A), QColor(0x30, 0xD1, 0x58)},
      {"wash", Vel::Palette::wash, QColor(0, 0, 0, 18), QColor(255, 255, 255, 18)},
      {"strongWash", Vel::Palette::strongWash, QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing packed rgba values includes the alpha, which is what sets wash (18) apart from
    // strongWash (26).
    EXPECT_EQ(c.color.resolve(VelAppearance::light).rgba(), c.light.rgba());
    EXPECT_EQ(c.color.resolve(VelAppearance::dark).rgba(), c.dark.rgba());
  }
  // Colours that share a value resolve to the same colour.
  EXPECT_EQ(Vel::Palette::paper.resolve(VelAppearance::dark),
            Vel::Palette::ink.resolve(VelAppearance::light));
  // The two match only in dark; in light, canvas is F2F2F7 and stage E9E9EE, so one can't stand in
  // for the other.
  EXPECT_EQ(Vel::Palette::canvas.resolve(VelAppearance::dark),
            Vel::Palette::stage.resolve(VelAppearance::dark));
  EXPECT_EQ(Vel::Palette::canvas, Vel::Palette::dynamic(0xF2F2F7, 0x1C1C1E));
}

TEST(VelPalette, AppearanceFollowsTheWindowColourOfThePalette) {
  struct Case {
    QColor window;
    VelAppearance expected;
  } cases[] = {
      {QColor(0x1C, 0x1C, 0x1E), VelAppearance::dark},
      {QColor(0x35, 0x35, 0x35), VelAppearance::dark},
      {QColor(0xEF, 0xEF, 0xEF), VelAppearance::light},
      // Neither clearly dark nor light: the light values are used.
      {QColor(0x80, 0x80, 0x80), VelAppearance::light},
      {QColor(0xFF, 0x00, 0xFF), VelAppearance::light},
  };
  // Only the window role is set, so the result must rest on that colour. The greys show dark still
  // at 0x35 and light from 0x80; where between them it switches is not pinned down.
  for (const Case& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    EXPECT_EQ(appearanceOf(palette), c.expected) << c.window.name().toStdString();
  }
}

TEST(VelShadow, EqualLayersAreEqualAndHashAlikeWithZeroAndNegativeZero) {
  // 0.0 and -0.0 compare equal but differ in their bits. A hash over the raw bits would give equal
  // layers different hashes and could leave duplicates in a set.
  const Vel::Shadow a{true, 0.0, 1, 2, 0.0, 0xFFFFFF, 0.4};
  const Vel::Shadow b{true, -0.0, 1, 2, -0.0, 0xFFFFFF, 0.4};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Vel::Shadow>{}(a), std::hash<Vel::Shadow>{}(b));
  const Vel::Shadow c{false, 0.0, 1, 2, 0.0, 0xFFFFFF, 0.4};
  EXPECT_NE(a, c);
  std::unordered_set<Vel::Shadow> set{a, b, c};
  // The layers a and b collapse into one entry, and c stays apart through its first flag alone.
  EXPECT_EQ(set.size(), 2u);
}

TEST(VelShadow, HoverStacksDifferOnlyInTheirHighlightAlphas) {
  // Returns the indices of the layers whose alpha changes on hover. Each hover layer is copied and
  // given the resting alpha, so the equality check fails on a difference in any other compared
  // field.
  auto differing = [](const Vel::Shadow::Stack& rest, const Vel::Shadow::Stack& hover) {
    std::vector<int> layers;
    for (int i = 0; i < 4; ++i) {
      Vel::Shadow same = hover[std::size_t(i)];
      same.alpha = rest[std::size_t(i)].alpha;
      EXPECT_EQ(same, rest[std::size_t(i)]) << "layer " << i << " differs beyond its alpha";
      // Exact comparison is meant here: an unchanged layer has to carry the very same alpha.
      if (hover[std::size_t(i)].alpha != rest[std::size_t(i)].alpha) layers.push_back(i);
    }
    return layers;
  };
  EXPECT_EQ(differing(Vel::Shadow::primary, Vel::Shadow::primaryHover), (std::vector<int>{0, 1}));
  EXPECT_EQ(differing(Vel::Shadow::primaryDark, Vel::Shadow::primaryDarkHover), (std::vector<int>{1}));
  EXPECT_DOUBLE_EQ(Vel::Shadow::primaryHover[0].alpha, 0.52);
  EXPECT_DOUBLE_EQ(Vel::Shadow::primaryDarkHover[1].alpha, 0.18);
}

TEST(VelMotion, PanelFollowsReduceMotion) {
  EXPECT_EQ(Vel::Motion::panel(true), Vel::Motion::reduced);
  const VelAnimation spring = Vel::Motion::panel(false);
  EXPECT_EQ(spring.kind, VelAnimation::Kind::spring);
  EXPECT_DOUBLE_EQ(spring.response, 0.3);
  EXPECT_DOUBLE_EQ(spring.dampingFraction, 1);
  EXPECT_EQ(Vel::Motion::reduced.milliseconds(), 200);
  EXPECT_EQ(Vel::Motion::press.milliseconds(), 120);
  // The button's duration is in seconds and the animation's in milliseconds; 0.12 * 1000 must
  // agree with 120, or the two would drift apart.
  EXPECT_EQ(Vel::PrimaryButton::pressDuration * 1000, Vel::Motion::press.milliseconds());
}

TEST(VelMotion, CriticallyDampedSpringRisesFromZeroToOneWithoutOvershoot) {
  // The curve's progress covers the whole settling time. A critically damped spring has 1 - (1 +
  // ωt)e^(-ωt) behind it, with ω = 2π / 0.3 ≈ 20.9 for this response. At 441 ms about 0.001 of the
  // way remains, and at a third of the time roughly 0.81 is done.
  const QEasingCurve curve = Vel::Motion::panelSpring.easingCurve();
  EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
  // The bare formula only approaches 1, yet the curve must arrive there within 1e-9, or a panel
  // would stop just short of its place.
  EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
  double last = 0;
  for (int i = 1; i <= 100; ++i) {
    const double value = curve.valueForProgress(i / 100.0);
    // Steps may be equal but never fall, which together with the upper bound rules out a bounce at
    // the sampled points.
    EXPECT_GE(value, last);
    EXPECT_LE(value, 1 + 1e-9);
    last = value;
  }
  // Mostly there by a third of the way: a spring, not a linear slide.
  EXPECT_GT(curve.valueForProgress(0.33), 0.75);
  // The spring settles in about 0.44 s for a 0.3 s response.
  EXPECT_NEAR(Vel::Motion::panelSpring.milliseconds(), 441, 2);
}

}  // namespace
}  // namespace velmoria::ui
