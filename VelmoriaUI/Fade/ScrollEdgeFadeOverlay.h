#pragma once

#include "VelmoriaUI/Fade/ScrollEdgeFade.h"
#include "VelmoriaUI/Tokens/VelColor.h"

#include <QWidget>

class QAbstractScrollArea;

namespace velmoria::ui {

// Fades the content of a scroll area out at its top and bottom edges. Widgets
// cannot mask their children, so the overlay lies over the viewport and
// paints the background colour (the canvas unless told otherwise) in the
// fade's shape: solid over the hidden band, then the quadratic ramp to
// nothing. It takes no input; clicks pass through to the content.
class ScrollEdgeFadeOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollEdgeFadeOverlay(QAbstractScrollArea* area);

  void setFades(std::optional<ScrollEdgeFade> top, std::optional<ScrollEdgeFade> bottom);
  const std::optional<ScrollEdgeFade>& topFade() const { return top_; }
  const std::optional<ScrollEdgeFade>& bottomFade() const { return bottom_; }
  // How far the viewport lies inside the area the fades are measured from
  // at each edge (0 here: the window's title bar is not ours to draw under).
  struct Shifts {
    double top = 0;
    double bottom = 0;
  };
  void setShifts(const Shifts& shifts);
  void setColor(VelColor color);

  // The bands as they are drawn now (none for an absent fade).
  std::optional<ScrollEdgeFade::Band> topBand() const;
  std::optional<ScrollEdgeFade::Band> bottomBand() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* viewport_;
  std::optional<ScrollEdgeFade> top_;
  std::optional<ScrollEdgeFade> bottom_;
  Shifts shifts_;
  VelColor color_;
};

// Gives `area` the fades `top` and `bottom` (both absent: none, and nothing
// is changed), padding its content widget at each edge whose fade has an
// inset. Returns the overlay, which the viewport owns.
ScrollEdgeFadeOverlay* scrollEdgeFade(QAbstractScrollArea* area, std::optional<ScrollEdgeFade> top,
                                      std::optional<ScrollEdgeFade> bottom);

}  // namespace velmoria::ui
