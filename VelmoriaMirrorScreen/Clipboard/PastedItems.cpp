#include "VelmoriaMirrorScreen/Clipboard/PastedItems.h"

#include <QMimeData>

namespace velmoria::screen {

PastedItems PastedItems::from(const QMimeData* data) {
  PastedItems items;
  if (!data) return items;
  if (data->hasText()) items.text = data->text();
  // Text always wins, so images are read only when there is none.
  if (items.text) return items;
  for (const QString& format : data->formats()) {
    if (!format.startsWith(QStringLiteral("image/"))) continue;
    const QByteArray bytes = data->data(format);
    if (!bytes.isEmpty()) items.images.emplace_back(format, bytes);
  }
  return items;
}

}  // namespace velmoria::screen
