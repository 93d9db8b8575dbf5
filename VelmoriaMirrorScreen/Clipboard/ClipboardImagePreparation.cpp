/*
 * Turns the bytes of an image file into a PNG for the clipboard, or says why it cannot. PNG files
 * pass through unchanged once their size and dimensions fit, while other formats are decoded and
 * written again as PNG. Unreadable input gives denied, and anything over a limit gives tooLarge.
 */
#include "VelmoriaMirrorScreen/Clipboard/ClipboardImagePreparation.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace velmoria::screen {

namespace {

using Outcome = Result<QByteArray, MirrorViewerClipboardError>;

// width × height ≤ maxPixels without overflow.
bool fitsPixels(std::int64_t width, std::int64_t height) {
  // Needs height ≥ 1, which the caller checks first. Rounding down is harmless: with a limit of
  // 100 and height 7 the bound is 14, and 14 × 7 = 98 fits while 15 × 7 = 105 does not.
  return width <= ClipboardImageLimits::maxPixels / height;
}

}  // namespace

Outcome prepareClipboardImage(const QByteArray& file) {
  const std::int64_t fileSize = file.size();
  QByteArray source = file;  // shared, not copied
  QBuffer buffer(&source);
  if (!buffer.open(QIODevice::ReadOnly)) return Outcome::failure(MirrorViewerClipboardError::denied);

  // The format comes from the bytes, never from a declared type.
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format.isEmpty()) return Outcome::failure(MirrorViewerClipboardError::denied);

  // The header's pixel size, read without decoding.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1)
    return Outcome::failure(MirrorViewerClipboardError::denied);
  const bool pixelsFit = fitsPixels(size.width(), size.height());

  if (format == "png") {
    if (fileSize > ClipboardImageLimits::maxPngBytes)
      return Outcome::failure(MirrorViewerClipboardError::tooLarge);
    if (!pixelsFit) return Outcome::failure(MirrorViewerClipboardError::tooLarge);
    return Outcome::success(file);
  }

  if (fileSize > ClipboardImageLimits::maxSourceBytes)
    return Outcome::failure(MirrorViewerClipboardError::tooLarge);
  // Checked before read(), so an oversized image is turned away before memory is spent on its
  // pixels.
  if (!pixelsFit) return Outcome::failure(MirrorViewerClipboardError::tooLarge);

  // Full size, with the file's orientation applied.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return Outcome::failure(MirrorViewerClipboardError::denied);

  QByteArray encoded;
  QBuffer output(&encoded);
  if (!output.open(QIODevice::WriteOnly)) return Outcome::failure(MirrorViewerClipboardError::denied);
  QImageWriter writer(&output, "png");
  if (!writer.write(image)) return Outcome::failure(MirrorViewerClipboardError::denied);
  output.close();
  // The PNG can be larger than the compressed source, so the result needs its own check.
  if (encoded.size() > ClipboardImageLimits::maxPngBytes)
    return Outcome::failure(MirrorViewerClipboardError::tooLarge);
  return Outcome::success(encoded);
}

void allowClipboardImageAllocations() {
  // Allows 8 bytes per pixel, as for four channels of 16 bits.
  constexpr int neededMiB = int(ClipboardImageLimits::maxPixels * 8 / (std::int64_t{1024} * 1024));
  // The limit is shared by the whole process; one that is already high enough is kept.
  if (QImageReader::allocationLimit() < neededMiB) QImageReader::setAllocationLimit(neededMiB);
}

}  // namespace velmoria::screen
