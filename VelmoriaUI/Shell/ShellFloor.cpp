/*
 * Fills a widget with one opaque colour, blended from the palette's canvas and wash for light and
 * dark alike.
 */
#include "VelmoriaUI/Shell/ShellFloor.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace velmoria::ui {

namespace {

// `over` at its opacity laid on the opaque `under`, as 0xRRGGBB.
std::uint32_t composite(std::uint32_t over, double opacity, std::uint32_t under) {
  std::uint32_t result = 0;
  for (int shift : {16, 8, 0}) {
    const double o = (over >> shift) & 0xFF;
    const double u = (under >> shift) & 0xFF;
    // Per channel: 0 at opacity 0.25 over 200 gives 200 + (0 - 200) * 0.25 = 150.
    result |= std::uint32_t(std::lround(u + (o - u) * opacity)) << shift;
  }
  return result;
}

}  // namespace

SidebarGlass::SidebarGlass(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the background under this attribute, so paintEvent() must cover the whole
  // exposed area with an opaque colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

VelColor SidebarGlass::color() {
  using Vel::Palette::canvas;
  using Vel::Palette::wash;
  return VelColor{composite(wash.light, wash.opacity, canvas.light),
                  composite(wash.dark, wash.opacity, canvas.dark), 1.0};
}

void SidebarGlass::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), color().resolve(this));
}

ShellFloor::ShellFloor(ShellLook look, QWidget* parent) : SidebarGlass(parent), look_(look) {}

}  // namespace velmoria::ui
