#include "VelmoriaUI/Paint/VelBlur.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoria::ui {

namespace {

// The radii of three box blurs whose sequence comes closest to a Gaussian
// of `sigma` (W. Jarosz, "Fast image convolutions").
std::array<int, 3> boxRadii(double sigma) {
  constexpr int passes = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round(
      (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4));
  std::array<int, 3> radii{};
  for (int i = 0; i < passes; ++i) radii[std::size_t(i)] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

// One box blur of radius `r` along a line of `count` pixels `stride` apart,
// from `source` into `target`. Each channel is averaged on its own.
void boxLine(const std::uint32_t* source, std::uint32_t* target, int count, std::ptrdiff_t stride, int r) {
  const int window = 2 * r + 1;
  std::array<std::uint32_t, 4> sum{};
  auto add = [&](std::uint32_t pixel, int sign) {
    for (int c = 0; c < 4; ++c) sum[std::size_t(c)] += std::uint32_t(sign) * ((pixel >> (8 * c)) & 0xFF);
  };
  for (int i = 0; i <= std::min(r, count - 1); ++i) add(source[i * stride], 1);
  for (int i = 0; i < count; ++i) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= ((sum[std::size_t(c)] + std::uint32_t(window / 2)) / std::uint32_t(window)) << (8 * c);
    target[i * stride] = out;
    if (i + r + 1 < count) add(source[(i + r + 1) * stride], 1);
    if (i - r >= 0) add(source[(i - r) * stride], -1);
  }
}

}  // namespace

void blurImage(QImage& image, double sigma) {
  if (!(sigma > 0) || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int width = image.width();
  const int height = image.height();
  const std::ptrdiff_t stride = image.bytesPerLine() / 4;
  std::vector<std::uint32_t> scratch(std::size_t(stride) * std::size_t(height));
  auto* pixels = reinterpret_cast<std::uint32_t*>(image.bits());
  for (int r : boxRadii(sigma)) {
    if (r <= 0) continue;
    for (int y = 0; y < height; ++y) boxLine(pixels + y * stride, scratch.data() + y * stride, width, 1, r);
    for (int x = 0; x < width; ++x) boxLine(scratch.data() + x, pixels + x, height, stride, r);
  }
}

void clipImage(QImage& image, const QPainterPath& path) {
  // A path composited with DestinationIn only touches the pixels it covers;
  // a mask as large as the image clears everything outside it too.
  QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
  }
  const qreal ratio = image.devicePixelRatio();
  image.setDevicePixelRatio(1);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  painter.drawImage(0, 0, mask);
  painter.end();
  image.setDevicePixelRatio(ratio);
}

}  // namespace velmoria::ui
