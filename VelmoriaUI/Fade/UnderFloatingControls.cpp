/*
 * Works out how far floating controls cover the wrapped surface and passes that on as edge fades
 * and as a signal. Resizes, moves, a new unobscured frame and changes of environment or layout
 * direction all lead to update(), which recomputes everything from the current global position.
 */
#include "VelmoriaUI/Fade/UnderFloatingControls.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QVBoxLayout>

namespace velmoria::ui {

UnderFloatingControls::UnderFloatingControls(QWidget* surface, Covering edges, QWidget* parent)
    : QWidget(parent), surface_(surface), edges_(edges.covered), fadeEdges_(edges.faded) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(surface_);
}

void UnderFloatingControls::setUnobscuredFrame(const QRect& frame) {
  unobscured_ = frame;
  update();
}

void UnderFloatingControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void UnderFloatingControls::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  update();
}

bool UnderFloatingControls::event(QEvent* event) {
  if (event->type() == VelEnvironment::changed() || event->type() == QEvent::LayoutDirectionChange) update();
  return QWidget::event(event);
}

// This hides QWidget::update(): a call inside this class recomputes the insets and does not ask
// for a repaint.
void UnderFloatingControls::update() {
  const QRectF global(mapToGlobal(QPointF(0, 0)), QSizeF(size()));
  // Until a frame has been set, nothing counts as covered.
  const VelEdgeInsets insets = unobscured_.isNull()
                                   ? VelEdgeInsets{}
                                   : floatingControlInsets(global, unobscured_, edges_, layoutDirection());
  if (auto* area = qobject_cast<QAbstractScrollArea*>(surface_)) {
    const auto [top, bottom] =
        floatingControlFades(insets, fadeEdges_ & edges_, VelEnvironment::reduceTransparency(this));
    scrollEdgeFade(area, top, bottom);
  }
  // The fades are refreshed even when the insets are unchanged, since the transparency setting may
  // have changed. The new value is stored before the signal, so a slot calling insets() reads it.
  if (insets == insets_) return;
  insets_ = insets;
  emit insetsChanged(insets_);
}

}  // namespace velmoria::ui
