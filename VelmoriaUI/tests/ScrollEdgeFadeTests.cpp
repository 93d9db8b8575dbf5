// Scroll-edge fade geometry and the insets under floating controls. Pure
// rules, plus the overlay painted into an image; runs on Qt's offscreen
// platform.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Fade/ScrollEdgeFade.h"
#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"
#include "VelmoriaUI/Fade/UnderFloatingControls.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmoria::ui {
namespace {

using Band = ScrollEdgeFade::Band;
using Origin = ScrollEdgeFade::Origin;

// The expected Band is the hidden depth, then the ramp length: clear plus the shift, then whole
// minus clear, with both floored at 0. Clear is floored before the subtraction, so clear -5 with
// whole 12 gives a ramp of 12, not 17. Increased contrast adds the ramp to the hidden depth: 28 +
// 20 becomes {48, 0}.
TEST(ScrollEdgeFade, BandsFollowClearWholeShiftAndContrast) {
  const struct {
    const char* what;
    ScrollEdgeFade fade;
    double shift;
    bool contrast;
    Band expected;
  } cases[] = {
      // A 28-point title bar over a frame fade: hidden under it, then 20 of ramp.
      {"frame fade under a title bar", {0, 20, std::nullopt, Origin::frame}, 28, false, {28, 20}},
      {"drawing fade ignores the shift", {0, 20, std::nullopt, Origin::drawing}, 28, false, {0, 20}},
      {"increased contrast: a hard edge at whole", {0, 20, std::nullopt, Origin::frame}, 28, true, {48, 0}},
      {"whole below clear: no ramp", {10, 4, std::nullopt, Origin::drawing}, 0, false, {10, 0}},
      {"negative clear counts as 0", {-5, 12, std::nullopt, Origin::drawing}, 0, false, {0, 12}},
      {"negative shift counts as 0", {2, 12, std::nullopt, Origin::frame}, -7, false, {2, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fade.band(c.shift, c.contrast), c.expected) << c.what;
}

TEST(ScrollEdgeFade, ConstructorsAndPadding) {
  EXPECT_EQ(ScrollEdgeFade::fromFrame(12, true), (ScrollEdgeFade{0, 12, 12.0, Origin::frame}));
  EXPECT_EQ(ScrollEdgeFade::fromFrame(20, false), (ScrollEdgeFade{0, 20, std::nullopt, Origin::frame}));
  // Whole is clear plus the part of length that progress has not used up: 4 + 10 * (1 - 0.25) =
  // 11.5. The two checks below hold progress to 0..1, so -1 gives the full 14 and 3 leaves just
  // the clear 4.
  EXPECT_EQ(ScrollEdgeFade::fromDrawing({.length = 10, .clear = 4, .progress = 0.25}),
            (ScrollEdgeFade{4, 11.5, std::nullopt, Origin::drawing}));
  EXPECT_EQ(ScrollEdgeFade::fromDrawing({.length = 10, .clear = 4, .progress = -1}).whole, 14);
  EXPECT_EQ(ScrollEdgeFade::fromDrawing({.length = 10, .clear = 4, .progress = 3}).whole, 4);
  EXPECT_EQ(ScrollEdgeFade::fromFrame(12, true).padding(), 12);
  EXPECT_EQ(ScrollEdgeFade::fromFrame(12, false).padding(), 0);
  // Padding needs an inset but is not simply its value: here clear, 30, exceeds both whole 12 and
  // inset 5 and becomes the padding. Without an inset it is 0.
  EXPECT_EQ((ScrollEdgeFade{30, 12, 5.0, Origin::frame}).padding(), 30);
  // Equality looks at the inset too.
  EXPECT_NE(ScrollEdgeFade::fromFrame(12, true), ScrollEdgeFade::fromFrame(12, false));
}

TEST(ScrollEdgeFade, RampOpacityRisesQuadratically) {
  const auto stops = scrollEdgeFadeStops();
  // Each value is (i / 8)², for example (3 / 8)² = 0.140625. The positions are evenly spaced, so
  // the curve comes from the opacities alone.
  const double expected[] = {0, 0.015625, 0.0625, 0.140625, 0.25, 0.390625, 0.5625, 0.765625, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(stops[std::size_t(i)].first, i / 8.0);
    EXPECT_DOUBLE_EQ(stops[std::size_t(i)].second, expected[i]);
  }
}

TEST(FloatingControls, InsetsCountOnlyCoveredEdgesAndFollowTheLayoutDirection) {
  const QRectF view(0, 0, 400, 300);
  const QRectF unobscured(30, 40, 350, 220);  // left 30, top 40, right 20, bottom 40 covered
  const Qt::Edges all = Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge;
  // The insets are ordered top, leading, bottom, trailing. Right-to-left therefore swaps the 30
  // and the 20 while top and bottom stay put.
  EXPECT_EQ(floatingControlInsets(view, unobscured, all, Qt::LeftToRight), (VelEdgeInsets{40, 30, 40, 20}));
  EXPECT_EQ(floatingControlInsets(view, unobscured, all, Qt::RightToLeft), (VelEdgeInsets{40, 20, 40, 30}));
  EXPECT_EQ(floatingControlInsets(view, unobscured, Qt::TopEdge, Qt::LeftToRight),
            (VelEdgeInsets{40, 0, 0, 0}));
  // An unobscured area larger than the view would give negative insets, such as -10 at the left;
  // they have to come out as 0.
  EXPECT_EQ(floatingControlInsets(view, QRectF(-10, -10, 500, 400), all, Qt::LeftToRight), VelEdgeInsets{});
}

TEST(FloatingControls, FadesCoverTheInsetsAndCutHardUnderReducedTransparency) {
  const VelEdgeInsets insets{40, 0, 24, 0};
  const auto [top, bottom] = floatingControlFades(insets, Qt::TopEdge | Qt::BottomEdge, false);
  EXPECT_EQ(top, (ScrollEdgeFade{0, 40, std::nullopt, Origin::drawing}));
  EXPECT_EQ(bottom, (ScrollEdgeFade{0, 24, std::nullopt, Origin::drawing}));
  const auto [hardTop, noBottom] = floatingControlFades(insets, Qt::TopEdge, true);
  // The band is asked for without increased contrast, so the hard cut at 40 must already be in the
  // fade itself. The bottom edge was not requested and yields no fade, although its inset is 24.
  EXPECT_EQ(hardTop->band(0, false), (Band{40, 0}));
  EXPECT_FALSE(noBottom.has_value());
}

TEST(ScrollEdgeFadeOverlay, PaintsTheCanvasOverTheRampAndPadsInsetEdges) {
  QScrollArea area;
  area.resize(200, 200);
  auto* content = new QLabel;
  content->setMinimumSize(180, 600);
  content->setAutoFillBackground(true);
  QPalette red = content->palette();
  red.setColor(QPalette::Window, Qt::red);
  content->setPalette(red);
  area.setWidget(content);
  area.setWidgetResizable(true);

  // No fades and no overlay yet: nothing happens.
  EXPECT_EQ(scrollEdgeFade(&area, std::nullopt, std::nullopt), nullptr);
  ScrollEdgeFadeOverlay* overlay = scrollEdgeFade(&area, ScrollEdgeFade{0, 20, std::nullopt, Origin::frame},
                                                  ScrollEdgeFade::fromFrame(12, true));
  ASSERT_NE(overlay, nullptr);
  // Only the bottom fade carries an inset, so only the bottom margin grows; the top fade draws
  // over the content without moving it.
  EXPECT_EQ(content->contentsMargins(), QMargins(0, 0, 0, 12));
  area.show();
  // Grabbing the viewport renders its child widgets as well, which brings the overlay into the
  // image along with the content.
  const QImage image = area.viewport()->grab().toImage();
  const QColor canvas = Vel::Palette::canvas.resolve(appearanceOf(&area));
  // At the edge the canvas hides the content; 20 in, the content shows.
  const QColor edge = image.pixelColor(50, 0);
  EXPECT_NEAR(edge.red(), canvas.red(), 1);
  EXPECT_NEAR(edge.blue(), canvas.blue(), 1);
  EXPECT_EQ(image.pixelColor(50, 25).rgb(), QColor(Qt::red).rgb());
  // Half way down the ramp the content shows at (1/2)² = a quarter.
  const QColor middle = image.pixelColor(50, 10);
  // A pixel has height: the centre of row 10 lies at 10.5, where the ramp is (10.5 / 20)² ≈ 0.276
  // instead of 0.25. The tolerance of 8 leaves room for that.
  EXPECT_NEAR(middle.red(), 255 * 0.25 + canvas.red() * 0.75, 8);
  EXPECT_NEAR(middle.green(), canvas.green() * 0.75, 8);

  // Increased contrast: no ramp, a hard edge at 20.
  VelEnvironment::setIncreasedContrast(&area, true);
  // The same overlay pointer is read again without a new scrollEdgeFade call, so the environment
  // change alone must update its band.
  EXPECT_EQ(overlay->topBand(), (Band{20, 0}));
}

TEST(UnderFloatingControls, HandsTheCoveredInsetsToItsSurfaceAndFadesThere) {
  QWidget window;
  window.setGeometry(0, 0, 400, 300);
  auto* area = new QScrollArea;
  auto* under = new UnderFloatingControls(
      area, {.covered = Qt::TopEdge | Qt::BottomEdge, .faded = Qt::TopEdge}, &window);
  under->setGeometry(0, 0, 400, 300);
  window.show();
  VelEdgeInsets reported;
  // Connected before the frame is set, because the insets are checked through the signal's last
  // value.
  QObject::connect(under, &UnderFloatingControls::insetsChanged,
                   [&](const VelEdgeInsets& i) { reported = i; });
  const QPoint origin = under->mapToGlobal(QPoint(0, 0));
  // The frame is given in global coordinates, hence the mapped origin. It spans 44 to 264 of the
  // 300-high view, which leaves 44 covered at the top and 36 at the bottom.
  under->setUnobscuredFrame(QRect(origin + QPoint(0, 44), QSize(400, 220)));
  EXPECT_EQ(reported, (VelEdgeInsets{44, 0, 36, 0}));
  // The surface keeps the full size and runs beneath the controls; the covered strips are only
  // reported, not cut off.
  EXPECT_EQ(area->geometry(), under->rect());
  auto* overlay = area->viewport()->findChild<ScrollEdgeFadeOverlay*>();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->topBand(), (Band{0, 44}));
  EXPECT_FALSE(overlay->bottomBand().has_value());
  VelEnvironment::setReduceTransparency(&window, true);
  EXPECT_EQ(overlay->topBand(), (Band{44, 0}));
}

}  // namespace
}  // namespace velmoria::ui
