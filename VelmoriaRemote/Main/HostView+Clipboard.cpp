#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "VelmoriaRemote/Main/HostView.h"

namespace velmoria {

void HostView::copyLink(const QUrl& link) {
  const QString text = link.toString(QUrl::FullyEncoded);
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(QString::fromLatin1(concealedType), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  copied_ = CopiedLink{link, text};
}

void HostView::forgetCopiedLink() {
  if (!copied_) return;
  // Still ours and still the link: nobody has copied anything since. The
  // clipboard's owner answers for it, so ours is read without a round trip.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->ownsClipboard() && clipboard->text(QClipboard::Clipboard) == copied_->text) {
    clipboard->clear(QClipboard::Clipboard);
  }
  copied_.reset();
}

}  // namespace velmoria
