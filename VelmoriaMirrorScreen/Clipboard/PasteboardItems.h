#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

class QClipboard;

namespace velmoria::screen {

// One clipboard item: its representations by MIME type, each a text or bytes.
struct PasteboardItem {
  std::vector<std::pair<QString, std::variant<QString, QByteArray>>> entries;
};

inline const QString utf8TextType = QStringLiteral("text/plain;charset=utf-8");
inline const QString pngType = QStringLiteral("image/png");

// Replaces the clipboard's contents with `items` (the X clipboard holds one
// item, so their entries are merged in order). X11 has no way to keep an item
// off other machines, so `currentHostOnly` changes nothing there: the X
// clipboard never leaves this display unless another program copies it.
void writePasteboardItems(const std::vector<PasteboardItem>& items, bool currentHostOnly,
                          QClipboard* clipboard);

// The clipboard's change count: bumped each time its contents change, by
// this program or another one.
class PasteboardChangeCount : public QObject {
  Q_OBJECT
 public:
  explicit PasteboardChangeCount(QClipboard* clipboard, QObject* parent = nullptr);
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0;
};

}  // namespace velmoria::screen
