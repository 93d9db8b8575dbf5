#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaMirror/Clipboard/MirrorClipboardChunk.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The sending half of one clipboard operation: cuts the encoded value into
// the chunks the receiving side asks for.
struct MirrorClipboardTransfer {
  MirrorClipboardFormat format = MirrorClipboardFormat::text;
  Bytes bytes;  // UTF-8 of the text, or the PNG file

  // The chunk starting at `offset`: up to 16,384 bytes of the value; one
  // empty chunk for offset 0 of an empty value; none for an offset at or
  // past the end (and for a value too long to describe in 32 bits).
  std::optional<MirrorClipboardChunk> chunk(std::uint32_t offset) const;

  bool operator==(const MirrorClipboardTransfer&) const = default;
};

}  // namespace velmoria
