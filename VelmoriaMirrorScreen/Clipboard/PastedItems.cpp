/*
 * Reads the clipboard's text or, failing that, its first image, leaving size failures to the
 * caller as exceptions.
 */
#include "VelmoriaMirrorScreen/Clipboard/PastedItems.h"

#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

namespace velmoria::screen {

PastedItems PastedItems::read(platform::Pasteboard& pasteboard, Limits limits) {
  PastedItems items;
  // Text always wins, so an image is read only when there is none.
  if (std::optional<std::string> text = pasteboard.string(limits.textBytes)) {
    items.text = QString::fromStdString(*text);
    return items;
  }
  for (const std::string& type : pasteboard.types()) {
    // The owner's order of types decides: with "text/html", "image/png" and "image/bmp" offered,
    // the PNG is read and the loop ends.
    if (!type.starts_with("image/")) continue;
    const Bytes bytes = pasteboard.data(type, limits.imageBytes);
    items.image.emplace(QString::fromStdString(type),
                        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    break;
  }
  return items;
}

}  // namespace velmoria::screen
