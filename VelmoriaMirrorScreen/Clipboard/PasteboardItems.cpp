/*
 * Writes items to the clipboard as one merged set of MIME data and counts clipboard changes.
 */
#include "VelmoriaMirrorScreen/Clipboard/PasteboardItems.h"

#include <QClipboard>
#include <QMimeData>

namespace velmoria::screen {

void writePasteboardItems(const std::vector<PasteboardItem>& items, bool currentHostOnly,
                          QClipboard* clipboard) {
  (void)currentHostOnly;
  auto* data = new QMimeData;
  for (const PasteboardItem& item : items) {
    for (const auto& [type, value] : item.entries) {
      if (const auto* text = std::get_if<QString>(&value)) {
        data->setData(type, text->toUtf8());
        // Also offers the text under the plain text type, for programs that do not ask for the
        // charset variant.
        if (type == utf8TextType) data->setText(*text);
      } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        data->setData(type, *bytes);
      }
    }
  }
  // Setting new data clears what was there; the clipboard owns `data`.
  clipboard->setMimeData(data, QClipboard::Clipboard);
}

PasteboardChangeCount::PasteboardChangeCount(QClipboard* clipboard, QObject* parent) : QObject(parent) {
  // Counts from this object's creation, so only a difference between two values means anything.
  connect(clipboard, &QClipboard::dataChanged, this, [this] { ++value_; });
}

}  // namespace velmoria::screen
