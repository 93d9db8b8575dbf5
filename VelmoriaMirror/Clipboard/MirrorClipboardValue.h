#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// One clipboard item: a text, or the bytes of a PNG file.
struct MirrorClipboardValue {
  // The largest image area accepted, width × height in pixels (4,096 × 4,096).
  static constexpr std::uint32_t maxPixels = 16'777'216;

  struct Text {
    std::string text;  // UTF-8
    bool operator==(const Text&) const = default;
  };
  struct Png {
    Bytes data;  // a whole PNG file
    bool operator==(const Png&) const = default;
  };

  using Case = std::variant<Text, Png>;
  Case value;

  static MirrorClipboardValue text(std::string text) { return {Text{std::move(text)}}; }
  static MirrorClipboardValue png(Bytes data) { return {Png{std::move(data)}}; }

  // The format and bytes that travel for this value. Throws
  // MirrorClipboardRejection: tooLarge for a text over 65,536 bytes; for a PNG
  // whatever the PNG checker throws.
  std::pair<MirrorClipboardFormat, Bytes> encoded() const;

  // Same case with byte-equal text or equal bytes.
  bool operator==(const MirrorClipboardValue&) const = default;
};

}  // namespace velmoria
