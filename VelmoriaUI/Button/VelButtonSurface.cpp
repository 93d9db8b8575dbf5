#include "VelmoriaUI/Button/VelButtonSurface.h"

#include "VelmoriaUI/Button/VelButtonStyle.h"
#include "VelmoriaUI/Paint/VelBlur.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmoria::ui::VelButtonSurface {

namespace {

// A Gaussian has all but a trace of its weight within three deviations.
constexpr double shadowReach = 3;

// `layer`'s blur radius, which is the deviation of its Gaussian, in points.
double radiusOf(const Vel::Shadow& layer, double scale) {
  return layer.blur * scale * 0.5;
}

QImage transparentImage(QSize pixels) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A pen that strokes `width` across the outline, cut as the button's
// strokes are: butt caps, miter joins, miter limit 10.
QPen strokePen(const QColor& color, double width) {
  QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

QPainterPath shape(const QRectF& bounds, double radius) {
  const double r = std::min({radius, bounds.width() / 2, bounds.height() / 2});
  QPainterPath path;
  path.addRoundedRect(bounds, r, r);
  return path;
}

double margin(double scale) {
  double reach = 0;
  for (const auto* stack : {&Vel::Shadow::primary, &Vel::Shadow::primaryHover, &Vel::Shadow::primaryDark,
                            &Vel::Shadow::primaryDarkHover})
    for (const Vel::Shadow& layer : *stack)
      if (!layer.inset)
        reach = std::max(reach, shadowReach * radiusOf(layer, scale) +
                                    std::max(std::abs(layer.x), std::abs(layer.y)) * scale);
  return std::ceil(reach) + 1;
}

Image primary(QSizeF size, double scale, VelAppearance appearance, bool hovering, double ratio) {
  const Vel::Shadow::Stack& stack = VelButtonStyle::shadowStack(appearance, hovering);
  Image result;
  result.margin = margin(scale);
  const QSize pixels(int(std::ceil((size.width() + 2 * result.margin) * ratio)),
                     int(std::ceil((size.height() + 2 * result.margin) * ratio)));
  // Every layer is drawn in pixels, the button's top-left at (margin, margin).
  QTransform toPixels;
  toPixels.scale(ratio, ratio);
  toPixels.translate(result.margin, result.margin);
  const QPainterPath outline = shape(QRectF(QPointF(0, 0), size), VelButtonStyle::metrics(scale).radius);
  const QPainterPath outlinePixels = toPixels.map(outline);
  const QColor ink = Vel::Palette::ink.resolve(appearance);

  result.image = transparentImage(pixels);
  QPainter painter(&result.image);
  painter.setRenderHint(QPainter::Antialiasing);

  // Drop shadows, each of its own copy of the shape; the copies all lie
  // under the (opaque) fill, so only their shadows show.
  for (const Vel::Shadow& layer : stack) {
    if (layer.inset) continue;
    QImage shadow = transparentImage(pixels);
    {
      QPainter shadowPainter(&shadow);
      shadowPainter.setRenderHint(QPainter::Antialiasing);
      shadowPainter.fillPath(outlinePixels.translated(layer.x * scale * ratio, layer.y * scale * ratio),
                             rgbColor(layer.color, layer.alpha));
    }
    blurImage(shadow, radiusOf(layer, scale) * ratio);
    painter.drawImage(0, 0, shadow);
  }

  // The fill, with each blurred inset layer as an inner shadow: the
  // outside of the shape, moved and blurred, seen only inside it.
  painter.fillPath(outlinePixels, ink);
  for (const Vel::Shadow& layer : stack) {
    if (!layer.inset || !(layer.blur > 0)) continue;
    QImage inner = transparentImage(pixels);
    {
      QPainter innerPainter(&inner);
      innerPainter.setRenderHint(QPainter::Antialiasing);
      QPainterPath outside;
      outside.addRect(QRectF(inner.rect()).adjusted(-1, -1, 1, 1));
      outside.addPath(outlinePixels.translated(layer.x * scale * ratio, layer.y * scale * ratio));
      outside.setFillRule(Qt::OddEvenFill);
      innerPainter.fillPath(outside, rgbColor(layer.color, layer.alpha));
    }
    blurImage(inner, radiusOf(layer, scale) * ratio);
    clipImage(inner, outlinePixels);
    painter.drawImage(0, 0, inner);
  }

  // Inner rings: a stroke twice the spread, clipped to the shape.
  painter.save();
  painter.setClipPath(outlinePixels);
  for (const Vel::Shadow& layer : stack) {
    if (!layer.inset || !(layer.spread > 0)) continue;
    painter.strokePath(outlinePixels,
                       strokePen(rgbColor(layer.color, layer.alpha), layer.spread * 2 * scale * ratio));
  }
  painter.restore();
  painter.end();
  result.image.setDevicePixelRatio(ratio);
  return result;
}

void paintSecondary(QPainter& painter, const QRectF& bounds, double scale, VelAppearance appearance) {
  const QPainterPath outline = shape(bounds, VelButtonStyle::metrics(scale).radius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(outline, Vel::Palette::card.resolve(appearance));
  painter.setClipPath(outline);
  painter.strokePath(outline, strokePen(Vel::Palette::border.resolve(appearance),
                                        VelButtonStyle::metrics(scale).borderWidth));
  painter.restore();
}

}  // namespace velmoria::ui::VelButtonSurface
