#pragma once

#include <cstdint>

#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// One piece of a clipboard value in transit.
struct MirrorClipboardChunk {
  // The largest chunk; every chunk but the last of a value has this size.
  static constexpr std::uint32_t maxBytes = 16'384;

  MirrorClipboardFormat format = MirrorClipboardFormat::text;
  std::uint32_t totalBytes = 0;  // size of the whole value
  std::uint32_t offset = 0;      // where these bytes start within the value
  Bytes bytes;

  // offset + byte count; callers never build a chunk for which this passes 32 bits.
  std::uint32_t end() const { return offset + static_cast<std::uint32_t>(bytes.size()); }
  bool isLast() const { return end() == totalBytes; }

  bool operator==(const MirrorClipboardChunk&) const = default;
};

}  // namespace velmoria
