#pragma once

#include <QRect>
#include <QRectF>

#include <cmath>

namespace velmoria::ui {

// A layout rectangle on whole pixels: each edge rounded on its own, so that
// neighbours that share an edge still meet.
inline QRect snappedToPixels(const QRectF& r) {
  const int left = int(std::lround(r.left()));
  const int top = int(std::lround(r.top()));
  return QRect(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
}

}  // namespace velmoria::ui
