#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::viewertest {

// An 8-bit RGB PNG of pseudo-random pixels (so it hardly compresses: some
// width × height × 3 bytes), written chunk by chunk with zlib.
Bytes noisePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

}  // namespace velmoria::viewertest
