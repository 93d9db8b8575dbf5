#pragma once

#include <span>

#include "VelmoriaMirror/Clipboard/ClipboardPNGHeader.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// True when `compressed` (all IDAT data, concatenated) is one zlib stream that
// inflates to exactly the scan lines of `layout`, each starting with a filter
// type of at most 4, and that ends at the last byte of `compressed`.
// Streams through one small buffer and stops as soon as the output passes the
// expected size, so a decompression bomb costs no memory and little time.
bool clipboardPNGImageDataValid(ByteView compressed, std::span<const ClipboardPNGRows> layout);

}  // namespace velmoria
