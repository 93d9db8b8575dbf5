#pragma once

#include <QColor>

#include <cstdint>

class QPalette;
class QWidget;

namespace velmoria::ui {

// The two looks a kit colour is drawn in.
enum class VelAppearance { light, dark };

// Dark exactly when the palette's window colour is dark (lightness below
// one half); every other palette draws light. Qt 6.4 has no colour-scheme
// hint, so the palette in force is the one source of truth.
VelAppearance appearanceOf(const QPalette& palette);
// The appearance a widget is drawn in: that of its own palette, which it
// inherits from its window unless someone gave it its own.
VelAppearance appearanceOf(const QWidget* widget);

// A colour with a light and a dark value (0xRRGGBB, sRGB) and one opacity.
// It is resolved each time something is drawn with it, so a palette change
// only needs a repaint.
struct VelColor {
  std::uint32_t light = 0;
  std::uint32_t dark = 0;
  double opacity = 1.0;

  constexpr VelColor withOpacity(double value) const { return VelColor{light, dark, value}; }

  QColor resolve(VelAppearance appearance) const;
  QColor resolve(const QWidget* widget) const { return resolve(appearanceOf(widget)); }

  friend constexpr bool operator==(const VelColor&, const VelColor&) = default;
};

// 0xRRGGBB as an opaque sRGB colour.
QColor rgbColor(std::uint32_t rgb, double opacity = 1.0);

}  // namespace velmoria::ui
