#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

namespace velmoria::platform {

// The BMP half of PasteboardImage: a file with the "BM" header and an info
// header of 40 bytes or more. None when the data is no such file.
std::optional<PasteboardImage::Size> probeBMP(ByteView data);
std::optional<PasteboardImage> decodeBMP(ByteView data, std::uint64_t maxPixels);

}  // namespace velmoria::platform
