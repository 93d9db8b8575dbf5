#pragma once

#include <QByteArray>

#include <cstdint>

#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria::screen {

// The limits an image must meet to travel: the clipboard protocol's PNG size
// and pixel count, and the largest other image we are willing to decode.
struct ClipboardImageLimits {
  static constexpr std::int64_t maxPngBytes = 1'048'576;
  static constexpr std::int64_t maxPixels = 16'777'216;
  static constexpr std::int64_t maxSourceBytes = 67'108'864;  // 64 MiB
};

// Turns an image file's bytes into PNG bytes that fit the limits: a PNG that
// fits is passed on unchanged; any other image is decoded once at full size,
// upright, and encoded as a new PNG. The file size and the pixel size read
// from the header are checked before anything is decoded. Fails only with
// tooLarge or denied. Keeps no state; runs on any thread.
Result<QByteArray, MirrorViewerClipboardError> prepareClipboardImage(const QByteArray& file);

// Raises Qt's image allocation limit, process-wide, to what the largest image
// allowed above needs at 8 bytes a pixel (128 MiB), never lowering it. Call on
// the main thread before preparing images elsewhere.
void allowClipboardImageAllocations();

}  // namespace velmoria::screen
