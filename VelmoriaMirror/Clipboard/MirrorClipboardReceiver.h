#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaMirror/Clipboard/MirrorClipboardChunk.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The receiving half of one clipboard operation: takes chunks strictly in
// order and in the exact 16,384-byte cut, and checks the completed value.
// Use one fresh receiver per operation.
struct MirrorClipboardReceiver {
  std::optional<MirrorClipboardFormat> format;  // none until a first chunk is accepted
  std::optional<std::uint32_t> totalBytes;      // none until a first chunk is accepted
  Bytes bytes;                                  // received so far, in order
  bool finished = false;                        // the last chunk was taken, valid value or not

  // Takes the next chunk. Returns none while the value is incomplete and the
  // value once this chunk completes it. Throws MirrorClipboardRejection:
  // tooLarge for a total over the format's limit (checked first, even once
  // finished) or an image over the pixel limit; denied for a chunk after the
  // last, out of order, of the wrong length, or changing format or total, and
  // for a completed value that is not valid UTF-8 text or a valid PNG. A chunk
  // refused before it completes the value leaves the receiver unchanged; on
  // completion the receiver is finished and its bytes empty in every outcome.
  std::optional<MirrorClipboardValue> receive(const MirrorClipboardChunk& chunk);

  bool operator==(const MirrorClipboardReceiver&) const = default;
};

}  // namespace velmoria
