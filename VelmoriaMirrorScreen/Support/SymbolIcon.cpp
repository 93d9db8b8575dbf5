/*
 * Draws a symbol in the palette's window text colour at the moment of the call; an icon made
 * before a palette change keeps its old colour.
 */
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>

#include "VelmoriaUI/Symbols/VelSymbols.h"

namespace velmoria::screen {

QIcon symbolIcon(const QString& name, int size) {
  const QColor color = QApplication::palette().color(QPalette::WindowText);
  const QImage image = ui::VelSymbols::image(name, QSizeF(size, size), color, 2.0);
  QIcon icon(QPixmap::fromImage(image));
  return icon;
}

}  // namespace velmoria::screen
