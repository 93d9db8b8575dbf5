/*
 * Draws the kit's picture separately for each listed size instead of scaling one bitmap, and
 * gathers the results in one QIcon.
 */
#include "VelmoriaRemote/App/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

#include "VelmoriaUI/Marks/VelAssets.h"

namespace velmoria::ProgramIcon {

QImage image(int side) {
  QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, which would show around the drawn picture.
  result.fill(Qt::transparent);
  QPainter painter(&result);
  ui::VelAssets::paint(painter, QString::fromLatin1(kitName), QRectF(0, 0, side, side),
                       ui::VelAssets::Fit::aspect);
  return result;
}

QIcon icon() {
  QIcon result;
  for (const int side : pngSides) result.addPixmap(QPixmap::fromImage(image(side)));
  return result;
}

}  // namespace velmoria::ProgramIcon
