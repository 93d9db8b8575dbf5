#include "VelmoriaRemote/Sheets/LinkPasteButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Button/VelButtonBody.h"

namespace velmoria {

std::optional<QUrl> pastedLink(const QStringList& strings) {
  if (strings.isEmpty()) return std::nullopt;
  const QUrl link(strings.first().trimmed(), QUrl::StrictMode);
  if (!link.isValid()) return std::nullopt;
  return link;
}

LinkPasteButton::LinkPasteButton(Open open, QWidget* parent) : QWidget(parent), open_(std::move(open)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new ui::VelButtonBody(remoteTexts().text("viewerPaste"), {}, this);
  button->setObjectName(QStringLiteral("pasteButton"));
  layout->addWidget(button);
  setFocusProxy(button);
  connect(button, &QAbstractButton::clicked, this, [this] { pasteFromClipboard(); });
}

void LinkPasteButton::pasteFromClipboard() {
  // The clipboard holds one text at most here; an empty clipboard gives an
  // empty string, which no link parses from.
  paste({QGuiApplication::clipboard()->text(QClipboard::Clipboard)});
}

void LinkPasteButton::paste(const QStringList& strings) {
  // Handed over once this click's handling is done, so `open` may close or
  // replace the sheet this button sits in.
  QMetaObject::invokeMethod(
      this, [open = open_, link = pastedLink(strings)] { open(link); }, Qt::QueuedConnection);
}

}  // namespace velmoria
