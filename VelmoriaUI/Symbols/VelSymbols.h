#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace velmoria::ui::VelSymbols {

// The kit's symbols: line icons drawn for this project on a 24-unit grid in
// one stroke weight, looked up by name ("display", "lock", "arrow.up.forward",
// …) and tinted with one colour when drawn. No desktop icon theme is used.

bool contains(const QString& name);
// Every symbol name, sorted.
QStringList names();

// Draws `name` in `color`, as large as fits `box` with its own aspect ratio,
// centred. An unknown name draws a dashed box with a question mark instead
// and logs a warning the first time that name is drawn.
void paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color);

// The box to draw a symbol "at size `size`" into, centred on `centre`, the
// way a glyph of that font size would stand: the symbols' live area (20 of
// their 24 grid units) spans `size`, so the whole grid spans 1.2 × `size`.
QRectF symbolBox(QPointF centre, qreal size);

// The symbol as an image of `size` (in device-independent pixels) at
// `devicePixelRatio`, for menus and other places that take a QIcon or QPixmap.
QImage image(const QString& name, QSizeF size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace velmoria::ui::VelSymbols
