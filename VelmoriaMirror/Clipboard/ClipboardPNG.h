#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The check every PNG passes before it is sent over the clipboard protocol
// and again once received, so that no malformed, oversized or
// decompression-bomb image reaches a decoder or the system clipboard.
// Stateless; safe on any thread.

// Throws MirrorClipboardRejection: tooLarge for more than 1,048,576 bytes or
// more than 16,777,216 pixels; denied when the file is not exactly one
// complete PNG image that libpng reads, fails the structural check (CRCs,
// chunk order, header rules, exact scan-line data), or does not decode fully.
// The area is read from the header chunk's bytes before anything decodes the
// file, so an oversized image is tooLarge whatever its shape; an image
// within the area limit is never refused for its width or height alone.
void verifyClipboardPNG(ByteView data);

// Throws MirrorClipboardRejection: denied unless both dimensions are at least
// 1 (pass 0 for a dimension that could not be read); tooLarge when
// width × height exceeds 16,777,216 pixels.
void clipboardImageFits(std::int64_t width, std::int64_t height);

}  // namespace velmoria
