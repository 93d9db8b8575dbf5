/*
 * Turns a light/dark colour pair into a concrete QColor: the lightness of the palette's window
 * colour picks the appearance, which then picks the value.
 */
#include "VelmoriaUI/Tokens/VelColor.h"

#include <QPalette>
#include <QWidget>

namespace velmoria::ui {

VelAppearance appearanceOf(const QPalette& palette) {
  return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? VelAppearance::dark
                                                                              : VelAppearance::light;
}

VelAppearance appearanceOf(const QWidget* widget) {
  // Without a widget there is no palette to ask, so light is the fallback.
  return widget ? appearanceOf(widget->palette()) : VelAppearance::light;
}

QColor rgbColor(std::uint32_t rgb, double opacity) {
  // 0x1E8E4A splits into 30, 142 and 74; bits above the low 24 are dropped.
  QColor color(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
  color.setAlphaF(float(opacity));
  return color;
}

QColor VelColor::resolve(VelAppearance appearance) const {
  return rgbColor(appearance == VelAppearance::dark ? dark : light, opacity);
}

}  // namespace velmoria::ui
