#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// A picture taken from a pasteboard image type, decoded to 8-bit RGBA rows
// from top to bottom, and written back as PNG. Reads PNG and BMP files
// (BMP: uncompressed 8-bit palette, 24-bit and 32-bit, and 32-bit with bit
// fields); other image formats are not read.
struct PasteboardImage {
  // The default bound on width × height for decode() (4,096 × 4,096).
  static constexpr std::uint64_t defaultMaxPixels = 16'777'216;

  // The size a file's header states; 0 for a dimension that is missing or
  // not positive.
  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Size&) const = default;
  };

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // width × height × 4 bytes

  // The header's size, without decoding; none when the data is not a PNG or
  // BMP file.
  static std::optional<Size> probe(ByteView data);

  // The whole picture; none when the file is not one we read, is damaged or
  // truncated, or is larger than `maxPixels`.
  static std::optional<PasteboardImage> decode(ByteView data, std::uint64_t maxPixels = defaultMaxPixels);

  // A PNG file of the picture (without alpha when every pixel is opaque);
  // none when the picture is empty or inconsistent.
  std::optional<Bytes> encodePNG() const;

  bool operator==(const PasteboardImage&) const = default;
};

}  // namespace velmoria::platform
