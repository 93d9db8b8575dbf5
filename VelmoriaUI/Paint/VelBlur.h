#pragma once

#include <QImage>
#include <QPainterPath>

namespace velmoria::ui {

// Blurs `image` (ARGB32 premultiplied; converted if it is not) in place with
// a Gaussian of standard deviation `sigma` pixels, approximated by three
// box blurs. Pixels beyond the edges count as transparent. A sigma of 0 or
// less leaves the image as it is.
void blurImage(QImage& image, double sigma);

// Keeps what lies inside `path` (in pixels of the image) and clears the
// rest, with an antialiased edge.
void clipImage(QImage& image, const QPainterPath& path);

}  // namespace velmoria::ui
