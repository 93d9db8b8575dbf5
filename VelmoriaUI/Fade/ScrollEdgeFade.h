#pragma once

#include <QRectF>

#include <array>
#include <optional>
#include <utility>

namespace velmoria::ui {

// How scrolling content fades out at one edge: within `clear` of the edge it
// is hidden, and it becomes fully visible `whole` from the edge. With an
// `inset` the content is also padded at that edge by the largest of inset,
// whole and clear, so its first (or last) item can scroll clear of the fade.
struct ScrollEdgeFade {
  // Where the lengths are measured from: the edge of the view's own frame,
  // or the edge of the area the view draws into (which reaches under a
  // transparent title bar). The two differ by the view's shift.
  enum class Origin { drawing, frame };

  // The resolved geometry of one edge: the hidden band, then the ramp.
  struct Band {
    double clear = 0;
    double ramp = 0;
    friend bool operator==(const Band&, const Band&) = default;
  };

  double clear = 0;
  double whole = 0;
  std::optional<double> inset;
  Origin origin = Origin::drawing;

  friend bool operator==(const ScrollEdgeFade&, const ScrollEdgeFade&) = default;

  // clear 0, whole `length`, measured from the frame; padded by `length`
  // when `insetting`.
  static ScrollEdgeFade fromFrame(double length, bool insetting);
  // A fade whose ramp shrinks from `length` to nothing as `progress` goes
  // from 0 to 1, after a hidden band of `clear`; measured from the drawing.
  // Named fields: the two lengths and the fraction are all plain numbers.
  struct Shrinking {
    double length = 0;
    double clear = 0;
    double progress = 0;
  };
  static ScrollEdgeFade fromDrawing(const Shrinking& ramp);

  // The band for this fade, `shift` being how far the view's frame lies
  // inside the drawing area at this edge (used only for frame fades, and
  // never below 0). Under increased contrast the ramp becomes a hard edge.
  Band band(double shift, bool increasedContrast) const;
  // How much the content is padded at this edge (0 without an inset).
  double padding() const;
};

// The fade's opacity ramp: nine stops at i/8 whose opacity rises as (i/8)²,
// from 0 at the edge to 1 inside.
std::array<std::pair<double, double>, 9> scrollEdgeFadeStops();

// How far floating controls over a view cover it, per edge, given the view's
// frame and the part of the window they leave clear (both in global
// coordinates). Only the edges in `edges` count; leading and trailing follow
// the layout direction.
struct VelEdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  friend bool operator==(const VelEdgeInsets&, const VelEdgeInsets&) = default;
};
VelEdgeInsets floatingControlInsets(const QRectF& view, const QRectF& unobscured, Qt::Edges edges,
                                    Qt::LayoutDirection direction);
// The fades for content under floating controls covering it by `insets`:
// a fade over each covered top or bottom edge in `fadeEdges`, cut off hard
// at the inset line when the user asks for reduced transparency.
std::pair<std::optional<ScrollEdgeFade>, std::optional<ScrollEdgeFade>> floatingControlFades(
    const VelEdgeInsets& insets, Qt::Edges fadeEdges, bool reduceTransparency);

}  // namespace velmoria::ui
