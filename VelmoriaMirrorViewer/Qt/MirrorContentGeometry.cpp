/*
 * Fits the remote picture into the view, then maps view positions to fractions of that fitted
 * rectangle, so a position over the black bars lands on the picture's nearest edge.
 */
#include "VelmoriaMirrorViewer/Qt/MirrorContentGeometry.h"

#include <algorithm>

namespace velmoria::MirrorContentGeometry {

namespace {

double clampedFraction(double value) {
  // NaN fails every comparison, so it is caught by the first test.
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

}  // namespace

QRectF contentRect(const QRectF& bounds, const QSizeF& contentSize) {
  if (!(contentSize.width() > 0) || !(contentSize.height() > 0)) return bounds;
  // The smaller ratio wins so that both sides fit: 1920 x 1080 in 960 x 720 takes 0.5 over 0.667,
  // giving 960 x 540 with 90 above and below.
  const double scale = std::min(bounds.width() / contentSize.width(), bounds.height() / contentSize.height());
  const QSizeF fitted(contentSize.width() * scale, contentSize.height() * scale);
  return {bounds.x() + (bounds.width() - fitted.width()) / 2,
          bounds.y() + (bounds.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

QPointF normalizedPoint(const QPointF& point, const QRectF& content, const QPointF& lastPoint) {
  if (!(content.width() > 0) || !(content.height() > 0)) return lastPoint;
  return {clampedFraction((point.x() - content.left()) / content.width()),
          clampedFraction((point.y() - content.top()) / content.height())};
}

}  // namespace velmoria::MirrorContentGeometry
