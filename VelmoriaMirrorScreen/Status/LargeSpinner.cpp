/*
 * Paints a ring of fading spokes and moves its bright head one spoke on at each timer tick, so a
 * full turn takes 12 × 80 ms = 960 ms. The timer runs between the show and hide events, and step_
 * is kept while hidden, so the turn resumes where it stopped.
 */
#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"

#include <QPainter>

namespace velmoria::screen {

namespace {
constexpr int spokes = 12;
constexpr int intervalMs = 80;
}  // namespace

LargeSpinner::LargeSpinner(QWidget* parent, int diameter) : QWidget(parent), diameter_(diameter) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_.setInterval(intervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % spokes;
    update();
  });
}

QSize LargeSpinner::sizeHint() const {
  return {diameter_, diameter_};
}

void LargeSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void LargeSpinner::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

void LargeSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  painter.translate(width() / 2.0, height() / 2.0);
  const qreal outer = side / 2.0;
  const qreal inner = outer * 0.5;
  const qreal thickness = qMax<qreal>(2.0, side / 12.0);
  QColor color = palette().color(QPalette::WindowText);
  for (int i = 0; i < spokes; ++i) {
    // The spoke at `step_` is the head; the others fade behind it.
    const int age = (step_ - i + spokes) % spokes;
    // With step_ 2, spoke 11 has age (2 - 11 + 12) % 12 = 3. Opacity falls from 1.0 at age 0 to
    // 0.25 at age 11.
    color.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
    painter.save();
    painter.rotate(360.0 * i / spokes);
    QPen pen(color, thickness, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Stopping half a thickness short keeps the round cap inside the widget.
    painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
    painter.restore();
  }
}

}  // namespace velmoria::screen
