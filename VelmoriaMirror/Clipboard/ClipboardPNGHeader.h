#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The fields of a PNG header chunk, read from their fixed file offsets
// (the header is the first chunk, its data at offset 16).
struct ClipboardPNGHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colourType = 0;
  std::uint8_t compressionMethod = 0;
  std::uint8_t filterMethod = 0;
  std::uint8_t interlaceMethod = 0;

  // `file` must hold at least 29 bytes.
  static ClipboardPNGHeader read(ByteView file);

  bool operator==(const ClipboardPNGHeader&) const = default;
};

// `rows` scan lines of `rowBytes` bytes each, the leading filter-type byte included.
struct ClipboardPNGRows {
  std::uint64_t rowBytes = 0;
  std::uint64_t rows = 0;
  bool operator==(const ClipboardPNGRows&) const = default;
};

// The scan lines the header implies, pass by pass (one pass, or the Adam7
// passes that start inside the image). None when the header breaks a rule:
// zero or over-limit area, a compression or filter method other than 0, an
// interlace method over 1, or a colour type and bit depth PNG does not allow.
std::optional<std::vector<ClipboardPNGRows>> clipboardPNGLayout(const ClipboardPNGHeader& header);

}  // namespace velmoria
