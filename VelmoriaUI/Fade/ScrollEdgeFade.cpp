/*
 * Works out where content fades near a scroll edge, as plain numbers and without drawing. A fade
 * runs from its clear position to its whole position, and band turns the pair into a start and a
 * width. The floating-control functions measure how far each edge is obscured and build fades from
 * those insets.
 */
#include "VelmoriaUI/Fade/ScrollEdgeFade.h"

#include <algorithm>

namespace velmoria::ui {

ScrollEdgeFade ScrollEdgeFade::fromFrame(double length, bool insetting) {
  return ScrollEdgeFade{0, length, insetting ? std::optional<double>(length) : std::nullopt, Origin::frame};
}

ScrollEdgeFade ScrollEdgeFade::fromDrawing(const Shrinking& ramp) {
  const double t = ramp.progress <= 0 ? 0 : (ramp.progress > 1 ? 1 : ramp.progress);
  // Progress shortens the ramp from its far end: clear 10, length 40 and progress 0.25 give whole
  // 40; at progress 1 both ends meet.
  return ScrollEdgeFade{ramp.clear, ramp.clear + ramp.length * (1 - t), std::nullopt, Origin::drawing};
}

ScrollEdgeFade::Band ScrollEdgeFade::band(double shift, bool increasedContrast) const {
  // Only a frame fade moves with the shift, and a negative shift counts as 0.
  const double s = origin == Origin::frame && shift >= 0 ? shift : 0;
  const double c = std::max(clear, 0.0) + s;
  // Kept at or beyond c so the width cannot be negative. A frame fade of 0 to 30 shifted by 10
  // gives {10, 30}, or {40, 0} under increased contrast.
  const double w = std::max(whole + s, c);
  if (increasedContrast) return Band{w, 0};
  return Band{c, w - c};
}

double ScrollEdgeFade::padding() const {
  if (!inset) return 0;
  return std::max({*inset, whole, clear, 0.0});
}

std::array<std::pair<double, double>, 9> scrollEdgeFadeStops() {
  std::array<std::pair<double, double>, 9> stops;
  for (int i = 0; i <= 8; ++i) {
    const double at = i / 8.0;
    // Squared, so the ramp starts gently: halfway along, the value is 0.25.
    stops[std::size_t(i)] = {at, at * at};
  }
  return stops;
}

VelEdgeInsets floatingControlInsets(const QRectF& view, const QRectF& unobscured, Qt::Edges edges,
                                    Qt::LayoutDirection direction) {
  VelEdgeInsets insets;
  if (edges & Qt::TopEdge) insets.top = std::max(unobscured.top() - view.top(), 0.0);
  if (edges & Qt::BottomEdge) insets.bottom = std::max(view.bottom() - unobscured.bottom(), 0.0);
  const double left = std::max(unobscured.left() - view.left(), 0.0);
  const double right = std::max(view.right() - unobscured.right(), 0.0);
  const bool rtl = direction == Qt::RightToLeft;
  // Qt::LeftEdge / RightEdge stand for the leading and trailing edges here.
  if (edges & Qt::LeftEdge) insets.leading = rtl ? right : left;
  if (edges & Qt::RightEdge) insets.trailing = rtl ? left : right;
  return insets;
}

std::pair<std::optional<ScrollEdgeFade>, std::optional<ScrollEdgeFade>> floatingControlFades(
    const VelEdgeInsets& insets, Qt::Edges fadeEdges, bool reduceTransparency) {
  auto fade = [&](double inset) {
    // Under reduced transparency both positions equal the inset, leaving a hard edge instead of a
    // ramp.
    return ScrollEdgeFade{reduceTransparency ? inset : 0, inset, std::nullopt,
                          ScrollEdgeFade::Origin::drawing};
  };
  std::optional<ScrollEdgeFade> top;
  std::optional<ScrollEdgeFade> bottom;
  if (fadeEdges & Qt::TopEdge) top = fade(insets.top);
  if (fadeEdges & Qt::BottomEdge) bottom = fade(insets.bottom);
  return {top, bottom};
}

}  // namespace velmoria::ui
