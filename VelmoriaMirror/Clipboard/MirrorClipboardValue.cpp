/*
 * Turns a clipboard value into its format and a copy of its bytes, after the check for its case.
 */
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"

namespace velmoria {

std::pair<MirrorClipboardFormat, Bytes> MirrorClipboardValue::encoded() const {
  if (const auto* text = std::get_if<Text>(&value)) {
    // The limit counts UTF-8 bytes, not characters, so accented letters use it up faster.
    if (text->text.size() > maxBytes(MirrorClipboardFormat::text)) throw MirrorClipboardRejection::tooLarge();
    return {MirrorClipboardFormat::text, bytesOf(text->text)};
  }
  const Bytes& data = std::get<Png>(value).data;
  verifyClipboardPNG(data);
  return {MirrorClipboardFormat::png, data};
}

}  // namespace velmoria
