#pragma once

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Our own reading of a PNG file's chunk structure, independent of the image
// decoder. Neither function compares the 8-byte signature; every length is
// checked against the bytes remaining before it is used.

// True when the chunks after the signature are framed inside the file up to
// an end chunk and none of them makes the file an animation (acTL): the file
// is exactly one complete image. CRCs are not checked here.
bool clipboardPNGIsOneCompleteImage(ByteView file);

// The full structural check: a 13-byte header chunk first, every chunk's CRC,
// consecutive image-data chunks, an empty end chunk at the very end of the
// file, the header rules, and image data that inflates to exactly the scan
// lines the header implies.
bool clipboardPNGStructureValid(ByteView file);

}  // namespace velmoria
