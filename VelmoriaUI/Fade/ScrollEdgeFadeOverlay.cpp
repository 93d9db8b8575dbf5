/*
 * Covers the top and bottom of a scroll area's viewport with bands of background colour so that
 * the content seems to fade out there. scrollEdgeFade() is the entry point: it finds or creates
 * the overlay on the viewport, hands it the fades and pads the content widget. The setters only
 * store state and ask for a repaint. The bands and the colour are worked out anew at each paint,
 * so they follow the current shifts and contrast setting.
 */
#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVariant>

#include <cmath>

namespace velmoria::ui {

namespace {

constexpr const char* baseMarginsKey = "velmoria.fadeBaseMargins";

// The content's own margins, before any fade padding was added.
QMargins baseMargins(QWidget* content) {
  // The first call records the margins on the content itself and later calls return that record,
  // so padding never piles up: a base of 10 with 20 of padding gives 30 however often the fades
  // are set.
  QVariant stored = content->property(baseMarginsKey);
  if (!stored.isValid()) {
    stored = QVariant::fromValue(content->contentsMargins());
    content->setProperty(baseMarginsKey, stored);
  }
  return stored.value<QMargins>();
}

// The smaller y becomes each rectangle's top because a bottom edge runs upwards. With edge 100,
// direction -1, clear 10 and ramp 20, the solid part covers 90 to 100 and the gradient 70 to 90.
void paintBand(QPainter& painter, const QColor& color, double width, double edge, double direction,
               const ScrollEdgeFade::Band& band) {
  // `edge` is the y of the faded edge, `direction` +1 going down into the
  // content from a top edge, -1 going up from a bottom edge.
  const double clearEnd = edge + direction * band.clear;
  painter.fillRect(QRectF(QPointF(0, std::min(edge, clearEnd)), QSizeF(width, band.clear)), color);
  // Without a ramp the fade ends hard at the solid band, and a gradient between two equal points
  // would have no direction.
  if (band.ramp <= 0) return;
  const double rampEnd = clearEnd + direction * band.ramp;
  QLinearGradient gradient(QPointF(0, clearEnd), QPointF(0, rampEnd));
  for (const auto& [at, visible] : scrollEdgeFadeStops()) {
    QColor stop = color;
    // The stops give the content's visibility, so the overlay paints the inverse: halfway along
    // the ramp the content shows at 0.25 and the cover keeps 0.75 of the colour's own alpha.
    stop.setAlphaF(float(color.alphaF() * (1 - visible)));
    gradient.setColorAt(at, stop);
  }
  painter.fillRect(QRectF(QPointF(0, std::min(clearEnd, rampEnd)), QSizeF(width, band.ramp)), gradient);
}

}  // namespace

ScrollEdgeFadeOverlay::ScrollEdgeFadeOverlay(QAbstractScrollArea* area)
    : QWidget(area->viewport()), viewport_(area->viewport()), color_(Vel::Palette::canvas) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  viewport_->installEventFilter(this);
  setGeometry(viewport_->rect());
  raise();
  // A child created after its parent is already on screen stays hidden until it is shown.
  show();
}

void ScrollEdgeFadeOverlay::setFades(std::optional<ScrollEdgeFade> top,
                                     std::optional<ScrollEdgeFade> bottom) {
  top_ = top;
  bottom_ = bottom;
  update();
}

void ScrollEdgeFadeOverlay::setShifts(const Shifts& shifts) {
  shifts_ = shifts;
  update();
}

void ScrollEdgeFadeOverlay::setColor(VelColor color) {
  color_ = color;
  update();
}

std::optional<ScrollEdgeFade::Band> ScrollEdgeFadeOverlay::topBand() const {
  if (!top_) return std::nullopt;
  return top_->band(shifts_.top, VelEnvironment::increasedContrast(this));
}

std::optional<ScrollEdgeFade::Band> ScrollEdgeFadeOverlay::bottomBand() const {
  if (!bottom_) return std::nullopt;
  return bottom_->band(shifts_.bottom, VelEnvironment::increasedContrast(this));
}

bool ScrollEdgeFadeOverlay::eventFilter(QObject* watched, QEvent* event) {
  // The viewport, not the scroll area: the overlay goes with the viewport,
  // and the area may be half torn down when the viewport's last events come.
  if (watched == viewport_) {
    if (event->type() == QEvent::Resize) setGeometry(viewport_->rect());
    // The content widget is a sibling added later; stay above it.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) raise();
  }
  // The viewport must still handle its own events, so nothing is filtered out.
  return false;
}

void ScrollEdgeFadeOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor color = color_.resolve(this);
  if (const auto band = topBand()) paintBand(painter, color, width(), 0, 1, *band);
  if (const auto band = bottomBand()) paintBand(painter, color, width(), height(), -1, *band);
}

ScrollEdgeFadeOverlay* scrollEdgeFade(QAbstractScrollArea* area, std::optional<ScrollEdgeFade> top,
                                      std::optional<ScrollEdgeFade> bottom) {
  if (!area) return nullptr;
  // Searching direct children only keeps the overlay of a scroll area nested inside the content
  // from being taken for this one.
  auto* overlay = area->viewport()->findChild<ScrollEdgeFadeOverlay*>(QString(), Qt::FindDirectChildrenOnly);
  // An existing overlay goes on even with both fades absent, so that its old bands and the
  // content's padding are removed.
  if (!top && !bottom && !overlay) return nullptr;
  if (!overlay) overlay = new ScrollEdgeFadeOverlay(area);
  overlay->setFades(top, bottom);
  if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) {
    QWidget* content = scroll->widget();
    const QMargins base = baseMargins(content);
    // Margins are whole pixels, so padding rounds up (12.2 becomes 13) and is never shorter than
    // asked; an absent fade puts the base margin back.
    const int padTop = top ? int(std::ceil(top->padding())) : 0;
    const int padBottom = bottom ? int(std::ceil(bottom->padding())) : 0;
    content->setContentsMargins(base + QMargins(0, padTop, 0, padBottom));
  }
  return overlay;
}

}  // namespace velmoria::ui
