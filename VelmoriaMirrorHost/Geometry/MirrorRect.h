#pragma once

#include <algorithm>
#include <limits>

namespace velmoria {

// A rectangle of double-precision numbers: origin and size, the size never
// negative. The null rectangle (no place at all) is the neutral element of
// union.
struct MirrorRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static MirrorRect null() {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, 0, 0};
  }
  bool isNull() const { return x == std::numeric_limits<double>::infinity(); }

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }

  // The smallest rectangle holding both; the other one when either is null.
  MirrorRect united(const MirrorRect& other) const {
    if (isNull()) return other;
    if (other.isNull()) return *this;
    const double left = std::min(minX(), other.minX()), top = std::min(minY(), other.minY());
    return {left, top, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - top};
  }

  // The common part; null when the two do not meet (touching edges meet in
  // a rectangle of zero width or height).
  MirrorRect intersection(const MirrorRect& other) const {
    if (isNull() || other.isNull()) return null();
    const double left = std::max(minX(), other.minX()), top = std::max(minY(), other.minY());
    const double right = std::min(maxX(), other.maxX()), bottom = std::min(maxY(), other.maxY());
    if (right < left || bottom < top) return null();
    return {left, top, right - left, bottom - top};
  }

  bool operator==(const MirrorRect&) const = default;
};

}  // namespace velmoria
