/*
 * Dresses a scroll area as the form window's surface and tells listeners how tall its form wants
 * to be. Setting a form, a layout request from it and a resize of the surface all lead to
 * measure(), which asks contentHeight() and emits only when the answer differs from the last one
 * reported.
 */
#include "VelmoriaUI/Window/FormWindowSurface.h"

#include "VelmoriaUI/Fade/ScrollEdgeFadeOverlay.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>
#include <QPainter>

namespace velmoria::ui {

namespace {

// The form window's top fade: 20 points measured from the viewport's edge.
constexpr double topFade = 20;

}  // namespace

ScrollEdgeFadeOverlay* formWindowSurface(QScrollArea* area) {
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  return scrollEdgeFade(area, ScrollEdgeFade{0, topFade, std::nullopt, ScrollEdgeFade::Origin::frame},
                        std::nullopt);
}

FormWindowSurface::FormWindowSurface(QWidget* parent) : QScrollArea(parent), fade_(formWindowSurface(this)) {}

void FormWindowSurface::setForm(QWidget* form) {
  // Has to come before setWidget(), which deletes the previous form.
  if (QWidget* old = widget()) old->removeEventFilter(this);
  setWidget(form);
  // QScrollArea fills its widget with the window colour; the canvas shows
  // through instead.
  form->setAutoFillBackground(false);
  form->installEventFilter(this);
  fade_->raise();
  measure();
}

double FormWindowSurface::contentHeight() const {
  const QWidget* form = widget();
  if (!form) return 0;
  const int width = viewport()->width();
  // A form with wrapped text grows taller as it gets narrower, so its height is asked for at the
  // viewport's width; the size hint serves the others.
  if (form->hasHeightForWidth()) return form->heightForWidth(width);
  return form->sizeHint().height();
}

void FormWindowSurface::measure() {
  const double height = contentHeight();
  // reported_ starts at -1, so the first measurement is emitted even when it is 0.
  if (height == reported_) return;
  reported_ = height;
  emit contentHeightChanged(height);
}

bool FormWindowSurface::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed: it still goes on to the base class and the form.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) measure();
  return QScrollArea::eventFilter(watched, event);
}

void FormWindowSurface::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  measure();
}

void FormWindowSurface::paintEvent(QPaintEvent*) {
  // QAbstractScrollArea hands the viewport's paint events to this method, so the painter must open
  // on the viewport, not on this widget.
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), Vel::Palette::canvas.resolve(this));
}

}  // namespace velmoria::ui
