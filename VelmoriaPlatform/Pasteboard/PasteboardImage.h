#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

struct PasteboardImageReading;

// A picture taken from a pasteboard image type, decoded to 8-bit RGBA rows
// from top to bottom, and written back as PNG. Reads PNG (libpng), JPEG
// (libjpeg-turbo), WebP (libwebp), TIFF (libtiff), and BMP and GIF
// (gdk-pixbuf), told apart by their first bytes whatever type they were
// offered as; of an animation or a document only the first frame or page.
// Each read uses objects of its own, so reads may run on several threads at
// once.
struct PasteboardImage {
  // The default bound on width × height for read() (4,096 × 4,096).
  static constexpr std::uint64_t defaultMaxPixels = 16'777'216;

  enum class Format : std::uint8_t { png, jpeg, webp, bmp, gif, tiff };

  // The size a file's header states; 0 for a dimension that is missing or
  // not positive.
  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Size&) const = default;
  };

  using Reading = PasteboardImageReading;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // width × height × 4 bytes

  // The format of a file from its signature; none for anything else.
  static std::optional<Format> formatOf(ByteView data);

  // Reads the header, and decodes the picture only when its width × height
  // is at most `maxPixels`.
  static Reading read(ByteView data, std::uint64_t maxPixels = defaultMaxPixels);

  // read()'s picture alone.
  static std::optional<PasteboardImage> decode(ByteView data, std::uint64_t maxPixels = defaultMaxPixels);

  // A PNG file of the picture (without alpha when every pixel is opaque);
  // none when the picture is empty or inconsistent.
  std::optional<Bytes> encodePNG() const;

  bool operator==(const PasteboardImage&) const = default;
};

// What PasteboardImage::read() found in a file.
struct PasteboardImageReading {
  // The header's size; none when the data is no file of a format read here
  // or its header cannot be read.
  std::optional<PasteboardImage::Size> size;
  // The whole picture; none without a size, when the size is empty or over
  // the bound (then nothing past the header was decoded), or when the file
  // is damaged or truncated.
  std::optional<PasteboardImage> picture;
};

}  // namespace velmoria::platform
