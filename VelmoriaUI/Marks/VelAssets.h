#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace velmoria::ui::VelAssets {

// The kit's pictures other than symbols: the tool marks ("Quill", "Ledger",
// "Parley") and the app icons ("calendar", "mail", …), drawn for this
// project as SVG and compiled into the library. Looked up by exact name.

bool contains(const QString& name);

enum class Fit {
  // As large as fits the box with the picture's own aspect ratio, centred.
  aspect,
  // Stretched to fill the box.
  fill,
};

// Draws the picture `name` into `box`: in its own colours, or, with a
// `templateColor`, as a template whose opaque pixels take that colour.
// Smoothly scaled to the painter's pixel density. An unknown name draws
// nothing.
void paint(QPainter& painter, const QString& name, const QRectF& box, Fit fit,
           std::optional<QColor> templateColor = std::nullopt);

}  // namespace velmoria::ui::VelAssets
