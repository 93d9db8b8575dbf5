/*
 * Cuts one chunk out of the stored bytes on request and remembers no position, so the same offset
 * can be asked for again.
 */
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"

#include <algorithm>
#include <limits>

namespace velmoria {

std::optional<MirrorClipboardChunk> MirrorClipboardTransfer::chunk(std::uint32_t offset) const {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto total = static_cast<std::uint32_t>(bytes.size());
  // With 20,000 bytes, offset 16,384 gives the last 3,616 and offset 20,000 gives none.
  if (offset < total) {
    // 64-bit so that an offset close to 2^32 cannot wrap.
    const std::uint64_t end =
        std::min<std::uint64_t>(total, std::uint64_t{offset} + MirrorClipboardChunk::maxBytes);
    return MirrorClipboardChunk{format, total, offset, Bytes(bytes.begin() + offset, bytes.begin() + end)};
  }
  if (offset == 0 && total == 0) return MirrorClipboardChunk{format, 0, 0, {}};
  return std::nullopt;
}

}  // namespace velmoria
