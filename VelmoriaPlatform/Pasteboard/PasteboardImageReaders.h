#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

namespace velmoria::platform {

// The readers behind PasteboardImage::read(), one for each library. Each
// tells the header's size first and decodes only a picture that fits.

// A size from a header's numbers, 0 for any that is not positive.
PasteboardImage::Size pictureSize(std::int64_t width, std::int64_t height);

// True when a picture of `size` has pixels, at most `maxPixels` of them.
bool pictureFits(const PasteboardImage::Size& size, std::uint64_t maxPixels);

PasteboardImage::Reading readPNG(ByteView data, std::uint64_t maxPixels);
PasteboardImage::Reading readJPEG(ByteView data, std::uint64_t maxPixels);
PasteboardImage::Reading readWebP(ByteView data, std::uint64_t maxPixels);
PasteboardImage::Reading readTIFF(ByteView data, std::uint64_t maxPixels);

// BMP and GIF, through gdk-pixbuf's loader for `format`.
PasteboardImage::Reading readWithPixbuf(ByteView data, PasteboardImage::Format format,
                                        std::uint64_t maxPixels);

}  // namespace velmoria::platform
