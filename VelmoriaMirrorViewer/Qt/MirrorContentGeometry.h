#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where the remote picture sits inside the input view, and how a local
// position becomes a position on the host's picture.
namespace velmoria::MirrorContentGeometry {

// The rectangle of the picture's aspect ratio fitted inside `bounds`,
// centred (letter- or pillar-boxed). The whole bounds while the picture's
// size is not known (either side not greater than 0).
QRectF contentRect(const QRectF& bounds, const QSizeF& contentSize);

// `point` as fractions of `content` from its top-left corner, each clamped
// to 0...1 (below 0 or not a number gives 0, above 1 gives 1). An empty
// content rectangle gives `lastPoint` unchanged.
QPointF normalizedPoint(const QPointF& point, const QRectF& content, const QPointF& lastPoint);

}  // namespace velmoria::MirrorContentGeometry
