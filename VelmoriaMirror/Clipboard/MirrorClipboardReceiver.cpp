/*
 * Joins the chunks of one clipboard value and hands the value out when the last one arrives. Each
 * chunk is compared with the stored format, total and byte count, and the joined bytes are checked
 * as a PNG or as UTF-8 at the end.
 */
#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"

#include <string>
#include <utility>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Support/Utf8.h"

namespace velmoria {

std::optional<MirrorClipboardValue> MirrorClipboardReceiver::receive(const MirrorClipboardChunk& chunk) {
  // Checks first, changes after: a refused chunk leaves everything as it was.
  if (chunk.totalBytes > maxBytes(chunk.format)) throw MirrorClipboardRejection::tooLarge();
  if (finished) throw MirrorClipboardRejection::denied();
  // The second test matters when a later chunk names a smaller total: with 16,384 bytes held and a
  // total of 100, the subtraction below would wrap.
  if (chunk.offset != bytes.size() || chunk.offset > chunk.totalBytes) {
    throw MirrorClipboardRejection::denied();
  }
  const std::uint32_t remaining = chunk.totalBytes - chunk.offset;
  // A total of 40,000 bytes must come as 16,384, 16,384 and 7,232 bytes.
  const std::uint32_t expectedLength =
      remaining < MirrorClipboardChunk::maxBytes ? remaining : MirrorClipboardChunk::maxBytes;
  if (chunk.bytes.size() != expectedLength) throw MirrorClipboardRejection::denied();
  if (format && (chunk.format != *format || chunk.totalBytes != *totalBytes)) {
    throw MirrorClipboardRejection::denied();
  }

  if (!format) bytes.reserve(chunk.totalBytes);  // bounded by the format's limit above
  format = chunk.format;
  totalBytes = chunk.totalBytes;
  bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
  if (!chunk.isLast()) return std::nullopt;

  // Set before the checks that can throw, so a value that fails them still ends the receiver.
  finished = true;
  Bytes value = std::move(bytes);
  bytes.clear();
  if (chunk.format == MirrorClipboardFormat::png) {
    verifyClipboardPNG(value);
    return MirrorClipboardValue::png(std::move(value));
  }
  std::string text(value.begin(), value.end());
  if (!isValidUtf8(text)) throw MirrorClipboardRejection::denied();
  return MirrorClipboardValue::text(std::move(text));
}

}  // namespace velmoria
