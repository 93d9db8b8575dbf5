/*
 * Carries one clipboard exchange at a time from request to final notice. A send has two stages, a
 * load on a worker and then the transfer callback, while a fetch goes straight to the callback and
 * writes the answer locally. busy_ spans both stages and preparation_ only the load, which is how
 * the two are told apart. Late answers are dropped by id, by the closed flag or by a weak pointer.
 */
#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheetTransfer.h"

#include <QCoreApplication>
#include <QPointer>

namespace velmoria::screen {

std::string_view clipboardErrorNotice(MirrorViewerClipboardError error) {
  switch (error) {
    case MirrorViewerClipboardError::unavailable:
      return "clipboardUnavailable";
    case MirrorViewerClipboardError::empty:
      return "clipboardEmpty";
    case MirrorViewerClipboardError::tooLarge:
      return "clipboardTooLarge";
    case MirrorViewerClipboardError::denied:
      return "clipboardDenied";
    case MirrorViewerClipboardError::changed:
      return "clipboardMacChanged";
    case MirrorViewerClipboardError::writeFailed:
      return "clipboardWriteFailed";
    case MirrorViewerClipboardError::timedOut:
      return "clipboardTimedOut";
    case MirrorViewerClipboardError::disconnected:
      return "clipboardDisconnected";
  }
  return "clipboardUnavailable";
}

ClipboardSheetTransfer::ClipboardSheetTransfer(Callbacks callbacks, QObject* parent)
    : QObject(parent), callbacks_(std::move(callbacks)) {}

ClipboardSheetTransfer::~ClipboardSheetTransfer() {
  // Stops only the load. Cancelling an exchange through the callbacks is left to close, which the
  // owner calls first.
  if (load_) load_->cancel();
}

void ClipboardSheetTransfer::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit changed();
}

void ClipboardSheetTransfer::setNotice(std::string_view key) {
  if (notice_ == key) return;
  notice_ = key;
  emit changed();
}

void ClipboardSheetTransfer::fail(MirrorViewerClipboardError error) {
  // Clearing busy emits changed even when the notice stays the same, so a second "clipboardDenied"
  // in a row still updates the listener.
  setBusy(false);
  setNotice(clipboardErrorNotice(error));
}

void ClipboardSheetTransfer::endPreparation() {
  // Forgetting the id and cancelling the load are both needed: cancelling stops work on the
  // worker, but a result already queued for the main thread can only be refused by its id.
  preparation_.reset();
  if (load_) load_->cancel();
  load_.reset();
}

void ClipboardSheetTransfer::send(PastedItemsReader read) {
  if (closed_ || busy_ || !callbacks_.isAvailable()) return;
  setBusy(true);
  const QUuid id = QUuid::createUuid();
  // Set before the load starts, so its result finds the id to match. If the load is ended and
  // another send begins, the first result arrives with the old id and is ignored.
  preparation_ = id;
  // The completion runs on a worker thread; the result crosses to the main
  // thread in an event that holds the model weakly.
  QPointer<ClipboardSheetTransfer> weak(this);
  load_ = loadClipboardValue(std::move(read), [weak, id](ClipboardLoadResult result) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;  // the program is ending
    // The application is the context object because the model may be deleted on the main thread
    // meanwhile; the weak pointer is tested only once the event runs there.
    QMetaObject::invokeMethod(
        application,
        [weak, id, result = std::move(result)]() mutable {
          if (weak) weak->loaded(id, std::move(result));
        },
        Qt::QueuedConnection);
  });
}

void ClipboardSheetTransfer::loaded(QUuid id, ClipboardLoadResult result) {
  // Also covers a closed model, since an empty preparation_ is unequal to any id.
  if (preparation_ != id) return;
  // busy_ stays true from here until the exchange completes, and clipboardLost no longer acts.
  endPreparation();
  if (!callbacks_.isAvailable()) return fail(MirrorViewerClipboardError::unavailable);
  if (!result) return fail(result.error());
  QPointer<ClipboardSheetTransfer> weak(this);
  callbacks_.transfer(std::move(result).value(), [weak](const ExchangeResult& outcome) {
    if (!weak || weak->closed_) return;
    if (!outcome) return weak->fail(outcome.error());
    weak->setBusy(false);
    weak->setNotice("clipboardSent");
  });
}

void ClipboardSheetTransfer::fetch(
    std::function<std::uint64_t()> changeCount,
    std::function<void(const std::vector<PasteboardItem>&, bool currentHostOnly)> write) {
  if (closed_ || busy_ || !callbacks_.isAvailable()) return;
  setBusy(true);
  // Taken before the exchange starts, so a copy made at any point during it shows as a different
  // count.
  const std::uint64_t before = changeCount();
  QPointer<ClipboardSheetTransfer> weak(this);
  callbacks_.transfer(std::nullopt, [weak, before, changeCount = std::move(changeCount),
                                     write = std::move(write)](ExchangeResult outcome) {
    if (!weak || weak->closed_) return;
    if (!outcome) return weak->fail(outcome.error());
    const std::optional<MirrorClipboardValue>& value = outcome.value();
    if (!value) return weak->fail(MirrorViewerClipboardError::empty);
    if (!weak->callbacks_.isAvailable()) return weak->fail(MirrorViewerClipboardError::unavailable);

    PasteboardItem item;
    if (const auto* text = std::get_if<MirrorClipboardValue::Text>(&value->value)) {
      item.entries.emplace_back(utf8TextType, QString::fromStdString(text->text));
    } else if (const auto* png = std::get_if<MirrorClipboardValue::Png>(&value->value)) {
      item.entries.emplace_back(
          pngType, QByteArray(reinterpret_cast<const char*>(png->data.data()), qsizetype(png->data.size())));
    }
    if (changeCount() != before) {
      // Something was copied here while the fetch ran: that copy wins.
      weak->setBusy(false);
      weak->setNotice("clipboardDeviceChanged");
      return;
    }
    // Comes after the comparison because this write changes the clipboard itself. It can also run
    // handlers that delete the model, hence the second check of weak.
    write({item}, true);
    if (!weak) return;
    weak->setBusy(false);
    weak->setNotice("clipboardReceived");
  });
}

void ClipboardSheetTransfer::close() {
  if (closed_) return;
  // Set before cancelling, so that a completion run from inside cancel is already ignored.
  closed_ = true;
  endPreparation();
  callbacks_.cancel();
}

void ClipboardSheetTransfer::clipboardLost() {
  // Once the load has been handed on, the exchange reports its own end.
  if (!preparation_) return;
  endPreparation();
  fail(MirrorViewerClipboardError::unavailable);
}

}  // namespace velmoria::screen
