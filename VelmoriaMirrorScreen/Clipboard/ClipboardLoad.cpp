/*
 * Runs one clipboard read on a thread of Qt's global pool and reduces it to a single value or
 * error. The caller and the pool task share a cancel flag, and the task passes what the reader
 * returns through the text size check or the image preparation. A PasteboardError thrown by the
 * reader is turned into an ordinary failure before the completion sees it.
 */
#include "VelmoriaMirrorScreen/Clipboard/ClipboardLoad.h"

#include <QThreadPool>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardImagePreparation.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

namespace velmoria::screen {

namespace {

MirrorViewerClipboardError readFailure(platform::PasteboardFailure failure) {
  switch (failure) {
    case platform::PasteboardFailure::tooLarge:
      return MirrorViewerClipboardError::tooLarge;
    case platform::PasteboardFailure::noDisplay:
      return MirrorViewerClipboardError::unavailable;
    case platform::PasteboardFailure::noOwner:
    case platform::PasteboardFailure::refused:
    case platform::PasteboardFailure::timedOut:
    case platform::PasteboardFailure::notOwner:
    case platform::PasteboardFailure::changed:
      // Listing these without a default lets the compiler warn when a new failure kind has no
      // case.
      break;
  }
  return MirrorViewerClipboardError::denied;
}

ClipboardLoadResult load(const PastedItemsReader& read) {
  PastedItems items;
  try {
    items = read();
  } catch (const platform::PasteboardError& error) {
    return ClipboardLoadResult::failure(readFailure(error.kind()));
  }
  // Text that is present but empty still counts as text, so the image is not looked at.
  if (items.text) {
    QByteArray utf8 = items.text->toUtf8();
    // The limit counts encoded bytes, not characters: 30,000 characters of three bytes each make
    // 90,000 bytes and fail against 65,536.
    if (utf8.size() > maxClipboardTextBytes)
      return ClipboardLoadResult::failure(MirrorViewerClipboardError::tooLarge);
    return ClipboardLoadResult::success(MirrorClipboardValue::text(utf8.toStdString()));
  }
  if (!items.image) return ClipboardLoadResult::failure(MirrorViewerClipboardError::denied);
  const auto prepared = prepareClipboardImage(items.image->second);
  if (!prepared) return ClipboardLoadResult::failure(prepared.error());
  const QByteArray& png = prepared.value();
  return ClipboardLoadResult::success(MirrorClipboardValue::png(Bytes(png.begin(), png.end())));
}

}  // namespace

std::shared_ptr<ClipboardLoad> loadClipboardValue(PastedItemsReader read,
                                                  std::function<void(ClipboardLoadResult)> completion) {
  auto running = std::make_shared<ClipboardLoad>();
  QThreadPool::globalInstance()->start([running, read = std::move(read), completion = std::move(completion)] {
    if (running->isCancelled()) return;
    ClipboardLoadResult result = load(read);
    // Reading and decoding can take long, so the flag is checked again. A cancel that lands after
    // this check no longer stops the completion, so the receiver must be able to drop a late
    // result.
    if (running->isCancelled()) return;
    completion(std::move(result));
  });
  return running;
}

PastedItemsReader clipboardReader() {
  return [] {
    const std::shared_ptr<platform::Pasteboard> pasteboard =
        platform::Pasteboard::open({}, platform::Pasteboard::generalName);
    return PastedItems::read(*pasteboard, {.textBytes = std::size_t(maxClipboardTextBytes),
                                           .imageBytes = std::size_t(ClipboardImageLimits::maxSourceBytes)});
  };
}

}  // namespace velmoria::screen
