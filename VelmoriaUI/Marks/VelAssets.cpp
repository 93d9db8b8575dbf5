/*
 * Finds SVG pictures among the compiled-in resources and draws them, either straight onto the
 * painter or, for a template, through an offscreen image that is recoloured first.
 */
#include "VelmoriaUI/Marks/VelAssets.h"

#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace velmoria::ui::VelAssets {

namespace {

QString pathOf(const QString& name) {
  return QStringLiteral(":/velmoria/Marks/assets/") + name + QStringLiteral(".svg");
}

}  // namespace

bool contains(const QString& name) {
  return !name.isEmpty() && QFile::exists(pathOf(name));
}

void paint(QPainter& painter, const QString& name, const QRectF& box, Fit fit,
           std::optional<QColor> templateColor) {
  // An empty box would also give the template layer no pixels to paint on.
  if (box.isEmpty() || !contains(name)) return;
  QSvgRenderer renderer(pathOf(name));
  QSizeF size = box.size();
  if (fit == Fit::aspect) {
    size = renderer.defaultSize();
    // A 20 by 10 picture in a 28 by 28 box becomes 28 by 14.
    size.scale(box.size(), Qt::KeepAspectRatio);
  }
  const QRectF target(box.center() - QPointF(size.width(), size.height()) / 2, size);
  if (!templateColor) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, target);
    painter.restore();
    return;
  }
  // A template: drawn into a layer of its own at the painter's density, then
  // every pixel takes the colour, keeping its coverage.
  const qreal ratio = std::max(painter.device() ? painter.device()->devicePixelRatioF() : 1.0,
                               std::abs(painter.deviceTransform().m11()));
  // The layer must start on a whole device pixel, or drawing it would blur it. At ratio 2 a left
  // edge of 10.3 is pixel 20.6, so the origin becomes 10 and the remaining 0.6 moves the picture
  // inside the layer.
  const QPointF origin(std::floor(target.left() * ratio) / ratio, std::floor(target.top() * ratio) / ratio);
  const QPointF offset = (target.topLeft() - origin) * ratio;
  // The offset counts towards the size, so the far edge is not cut: 45.2 + 0.6 rounds up to 46
  // pixels.
  QImage layer(QSize(int(std::ceil(target.width() * ratio + offset.x())),
                     int(std::ceil(target.height() * ratio + offset.y()))),
               QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter layerPainter(&layer);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&layerPainter, QRectF(offset, target.size() * ratio));
    layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    layerPainter.fillRect(layer.rect(), *templateColor);
  }
  // Set only after painting, which worked in raw pixels; from here the layer measures its size in
  // the painter's units.
  layer.setDevicePixelRatio(ratio);
  painter.drawImage(origin, layer);
}

}  // namespace velmoria::ui::VelAssets
