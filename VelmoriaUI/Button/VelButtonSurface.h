#pragma once

#include "VelmoriaUI/Tokens/VelColor.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace velmoria::ui::VelButtonSurface {

// The button's shape in `bounds`: a rounded rectangle whose corner radius
// is `radius`, at most half the shorter side.
QPainterPath shape(const QRectF& bounds, double radius);

// The primary surface of a button of `size` points at velScale `scale`,
// drawn at `ratio` pixels per point: the drop shadows, the ink fill with
// its inner shadows, and the inner rings of the appearance's shadow stack
// (the hover stack when `hovering`). The shadows reach beyond the button,
// so the image is larger than it by `margin` points on every side.
// How far the drop shadows of any look reach beyond a button at velScale
// `scale`, in whole points.
double margin(double scale);

struct Image {
  QImage image;
  double margin = 0;
};
Image primary(QSizeF size, double scale, VelAppearance appearance, bool hovering, double ratio);

// The secondary surface: the card colour with a border that shows 1 point
// wide inside the edge.
void paintSecondary(QPainter& painter, const QRectF& bounds, double scale, VelAppearance appearance);

}  // namespace velmoria::ui::VelButtonSurface
