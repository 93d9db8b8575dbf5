#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmoria {

// The link in pasted strings: the first string, trimmed of white space and
// line breaks at both ends, parsed strictly. None when there is no string or
// it does not parse.
std::optional<QUrl> pastedLink(const QStringList& strings);

// A "Paste" button that reads one link from the clipboard and hands it
// (or its absence) to `open` on the main loop, after the click has been
// handled.
class LinkPasteButton : public QWidget {
  Q_OBJECT

 public:
  using Open = std::function<void(const std::optional<QUrl>&)>;

  explicit LinkPasteButton(Open open, QWidget* parent = nullptr);

  // What a click does with the clipboard's strings; `open` runs later, on
  // the main loop.
  void paste(const QStringList& strings);

 private:
  void pasteFromClipboard();

  Open open_;
};

}  // namespace velmoria
