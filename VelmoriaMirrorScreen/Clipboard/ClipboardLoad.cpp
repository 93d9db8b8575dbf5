#include "VelmoriaMirrorScreen/Clipboard/ClipboardLoad.h"

#include <QThreadPool>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardImagePreparation.h"

namespace velmoria::screen {

namespace {

ClipboardLoadResult load(const PastedItems& items) {
  if (items.text) {
    QByteArray utf8 = items.text->toUtf8();
    if (utf8.size() > maxClipboardTextBytes)
      return ClipboardLoadResult::failure(MirrorViewerClipboardError::tooLarge);
    return ClipboardLoadResult::success(MirrorClipboardValue::text(utf8.toStdString()));
  }
  const auto prepared = prepareClipboardImage(items.images.front().second);
  if (!prepared) return ClipboardLoadResult::failure(prepared.error());
  const QByteArray& png = prepared.value();
  return ClipboardLoadResult::success(MirrorClipboardValue::png(Bytes(png.begin(), png.end())));
}

}  // namespace

std::shared_ptr<ClipboardLoad> loadClipboardValue(PastedItems items,
                                                  std::function<void(ClipboardLoadResult)> completion) {
  if (!items.text && items.images.empty()) {
    completion(ClipboardLoadResult::failure(MirrorViewerClipboardError::denied));
    return nullptr;
  }
  auto running = std::make_shared<ClipboardLoad>();
  QThreadPool::globalInstance()->start(
      [running, items = std::move(items), completion = std::move(completion)] {
        if (running->isCancelled()) return;
        ClipboardLoadResult result = load(items);
        if (running->isCancelled()) return;
        completion(std::move(result));
      });
  return running;
}

}  // namespace velmoria::screen
