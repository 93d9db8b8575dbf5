#include "VelmoriaUI/Symbols/VelSymbols.h"

#include "VelmoriaPlatform/Support/Log.h"

#include <QDir>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace velmoria::ui::VelSymbols {

namespace {

QString pathOf(const QString& name) {
  return QStringLiteral(":/velmoria/Symbols/svg/") + name + QStringLiteral(".svg");
}

// Warns once per unknown name, however often it is drawn.
void reportUnknown(const QString& name) {
  static std::mutex mutex;
  static std::set<QString> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(name).second) return;
  }
  platform::Logger("ui").warning("no symbol named \"" + name.toStdString() + "\"; drawing a placeholder");
}

// A box with a dashed outline and a question mark: plainly not a real icon.
void paintPlaceholder(QPainter& painter, const QRectF& box, const QColor& color) {
  const qreal side = std::min(box.width(), box.height());
  const QRectF square(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
  const qreal unit = side / 24;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, 1.6 * unit, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setDashPattern({1.5, 1.8});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(square.adjusted(3 * unit, 3 * unit, -3 * unit, -3 * unit), 3 * unit, 3 * unit);
  QPainterPath mark;
  mark.moveTo(square.topLeft() + QPointF(9.5, 9.5) * unit);
  mark.cubicTo(square.topLeft() + QPointF(9.5, 7.2) * unit, square.topLeft() + QPointF(14.5, 7.2) * unit,
               square.topLeft() + QPointF(14.5, 9.8) * unit);
  mark.cubicTo(square.topLeft() + QPointF(14.5, 11.8) * unit, square.topLeft() + QPointF(12, 11.8) * unit,
               square.topLeft() + QPointF(12, 13.8) * unit);
  pen.setStyle(Qt::SolidLine);
  pen.setWidthF(1.9 * unit);
  painter.setPen(pen);
  painter.drawPath(mark);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(square.topLeft() + QPointF(12, 16.6) * unit, 1.1 * unit, 1.1 * unit);
  painter.restore();
}

}  // namespace

bool contains(const QString& name) {
  return !name.isEmpty() && QFile::exists(pathOf(name));
}

QStringList names() {
  QStringList result;
  for (const QString& file :
       QDir(QStringLiteral(":/velmoria/Symbols/svg")).entryList({QStringLiteral("*.svg")}))
    result << file.chopped(4);
  result.sort();
  return result;
}

QRectF symbolBox(QPointF centre, qreal size) {
  const qreal side = size * 1.2;
  return QRectF(centre - QPointF(side, side) / 2, QSizeF(side, side));
}

QImage image(const QString& name, QSizeF size, const QColor& color, qreal devicePixelRatio) {
  const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                     int(std::ceil(size.height() * devicePixelRatio)));
  QImage result(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  result.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&result);
  paint(painter, name, QRectF(QPointF(0, 0), size), color);
  return result;
}

void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
  if (box.isEmpty()) return;
  if (!contains(name)) {
    reportUnknown(name);
    paintPlaceholder(painter, box, color);
    return;
  }
  QSvgRenderer renderer(pathOf(name));
  QSizeF fitted = renderer.defaultSize();
  fitted.scale(box.size(), Qt::KeepAspectRatio);
  // Pixels per point where the painter draws: the device's own ratio, or the
  // scale of a painter redirected into a denser image (QWidget::render).
  const qreal ratio = std::max(painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                               std::abs(painter.deviceTransform().m11()));
  // The drawings centre their lines on the grid's middle; with the middle on
  // a pixel's centre, a thin line there covers one row of pixels instead of
  // two half-covered ones.
  const auto snap = [ratio](qreal v) { return (std::floor(v * ratio) + 0.5) / ratio; };
  const QPointF centre(snap(box.center().x()), snap(box.center().y()));
  const QRectF target(centre - QPointF(fitted.width(), fitted.height()) / 2, fitted);

  // Drawn black into a layer of its own, then tinted: every symbol is one colour.
  QImage layer(QSize(int(std::ceil(target.width() * ratio)) + 2, int(std::ceil(target.height() * ratio)) + 2),
               QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  const QPointF offset(target.left() * ratio - std::floor(target.left() * ratio),
                       target.top() * ratio - std::floor(target.top() * ratio));
  {
    QPainter layerPainter(&layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&layerPainter, QRectF(offset + QPointF(1, 1), target.size() * ratio));
    layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    layerPainter.fillRect(layer.rect(), color);
  }
  layer.setDevicePixelRatio(ratio);
  painter.drawImage(QPointF(std::floor(target.left() * ratio) / ratio - 1 / ratio,
                            std::floor(target.top() * ratio) / ratio - 1 / ratio),
                    layer);
}

}  // namespace velmoria::ui::VelSymbols
