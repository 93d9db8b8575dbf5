#pragma once

#include <array>
#include <cstdint>

#include "VelmoriaMirror/Support/RawValue.h"

namespace velmoria {

// The two kinds of clipboard value; the raw value is the wire byte.
enum class MirrorClipboardFormat : std::uint8_t { text = 1, png = 2 };

template <>
struct RawValueTraits<MirrorClipboardFormat> {
  static constexpr std::array allCases{MirrorClipboardFormat::text, MirrorClipboardFormat::png};
};

// The largest value of a format, in bytes: text 65,536 (UTF-8), PNG 1,048,576.
constexpr std::uint32_t maxBytes(MirrorClipboardFormat format) {
  return format == MirrorClipboardFormat::text ? 65'536u : 1'048'576u;
}

}  // namespace velmoria
