/*
 * Turns content and tile sizes given as doubles into whole frame sides, cutting captures down to
 * multiples of 16 and raising tiles to even numbers.
 */
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSize.h"

#include <algorithm>
#include <cmath>

namespace velmoria {

namespace {

// Truncation toward zero that stays defined for any double.
std::int64_t truncated(double value) {
  // Written as a negation so that NaN lands here too and becomes 0.
  if (!(value > -9.0e15)) return std::isnan(value) ? 0 : static_cast<std::int64_t>(-9.0e15);
  if (value > 9.0e15) return static_cast<std::int64_t>(9.0e15);
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t captureSide(double pixels) {
  const std::int64_t side = truncated(pixels);
  return side <= 16 ? 16 : side / 16 * 16;
}

MirrorPixelSize capturePixelSize(double width, double height, double scale,
                                 std::optional<std::int64_t> maxLongEdge) {
  double w = width * scale;
  double h = height * scale;
  const double longer = std::max(w, h);
  if (maxLongEdge && longer > static_cast<double>(*maxLongEdge)) {
    // One factor for both sides keeps the proportions: 2560 x 1440 with a limit of 1920 becomes
    // 1920 x 1080, then 1920 x 1072.
    const double factor = static_cast<double>(*maxLongEdge) / longer;
    w *= factor;
    h *= factor;
  }
  return {captureSide(w), captureSide(h)};
}

MirrorPixelSize tilePixelSize(const MirrorRect& pixels) {
  const auto even = [](std::int64_t n) { return (n + 1) & ~std::int64_t{1}; };
  return {even(truncated(pixels.width)), even(truncated(pixels.height))};
}

}  // namespace velmoria
