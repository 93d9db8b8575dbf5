/*
 * Decodes uncompressed BMP data straight from its bytes: 8-bit palette, 24-bit and 32-bit pixels,
 * the last also with bit-field masks. Both entry points parse through readHeader(); probeBMP()
 * stops there, so it can report a size for a variant that decodeBMP() refuses. decodeBMP() checks
 * the pixel bound, rows, masks and palette before it allocates, which leaves the pixel loop only
 * palette indices to test.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardImageBMP.h"

#include <bit>
#include <cstdlib>

namespace velmoria::platform {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;

// The caller must have checked that four bytes exist at `at`.
std::uint32_t little32(ByteView data, std::size_t at) {
  return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) | (std::uint32_t{data[at + 2]} << 16) |
         (std::uint32_t{data[at + 3]} << 24);
}

std::uint16_t little16(ByteView data, std::size_t at) {
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows run top to bottom
  std::uint32_t infoSize = 0;
  std::uint32_t pixelOffset = 0;
  std::uint16_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
};

std::optional<Header> readHeader(ByteView data) {
  // These 54 bytes cover every fixed field read below, the last of which ends at byte 50.
  if (data.size() < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') return std::nullopt;
  Header header;
  header.pixelOffset = little32(data, 10);
  header.infoSize = little32(data, 14);
  if (header.infoSize < 40) return std::nullopt;
  // The cast to 32 signed bits restores the sign before widening; a height of -2^31 can then be
  // negated in 64 bits.
  header.width = static_cast<std::int32_t>(little32(data, 18));
  header.height = static_cast<std::int32_t>(little32(data, 22));
  header.bitsPerPixel = little16(data, 28);
  header.compression = little32(data, 30);
  header.coloursUsed = little32(data, 46);
  return header;
}

// One colour channel from a bit-field mask, scaled to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // A missing mask yields 255, which makes a file without an alpha mask opaque.
  if (mask == 0) return 0xff;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint64_t value = (pixel & mask) >> shift;
  // A mask may have all 32 bits set, so the shift needs 64 bits.
  const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
  // Adding half of `top` rounds to nearest: for a 10-bit mask, 512 becomes (130560 + 511) / 1023 =
  // 128.
  return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

}  // namespace

std::optional<PasteboardImage::Size> probeBMP(ByteView data) {
  const auto header = readHeader(data);
  if (!header) return std::nullopt;
  const std::int64_t height = std::llabs(header->height);
  return PasteboardImage::Size{header->width > 0 ? header->width : 0, height > 0 ? height : 0};
}

std::optional<PasteboardImage> decodeBMP(ByteView data, std::uint64_t maxPixels) {
  const auto header = readHeader(data);
  if (!header || header->width <= 0 || header->height == 0) return std::nullopt;
  const auto width = static_cast<std::uint64_t>(header->width);
  const auto height = static_cast<std::uint64_t>(std::llabs(header->height));
  if (width * height > maxPixels) return std::nullopt;
  const std::uint16_t bits = header->bitsPerPixel;
  const bool plain = header->compression == kRgb && (bits == 8 || bits == 24 || bits == 32);
  const bool fields = header->compression == kBitFields && bits == 32;
  if (!plain && !fields) return std::nullopt;

  // Rows are padded to a multiple of four bytes: three 24-bit pixels take 72 bits, so (72 + 31) /
  // 32 * 4 gives 12 bytes.
  const std::uint64_t stride = (width * bits + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap.
  if (header->pixelOffset > data.size() || stride * height > data.size() - header->pixelOffset)
    return std::nullopt;

  // Bit-field masks follow a 40-byte header, or sit inside a longer one.
  std::uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0};
  if (fields) {
    const std::size_t at = kFileHeader + 40;
    // An info header of 56 bytes or more has room for a fourth mask, alpha; either way the masks
    // start at byte 54.
    const std::size_t count = header->infoSize >= 56 ? 4 : 3;
    if (at + count * 4 > data.size()) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) masks[i] = little32(data, at + i * 4);
  }
  const std::size_t paletteAt = kFileHeader + header->infoSize;
  std::size_t paletteSize = 0;
  if (bits == 8) {
    // A count of zero stands for the full 256 entries.
    paletteSize = header->coloursUsed ? header->coloursUsed : 256;
    if (paletteSize > 256 || paletteAt > data.size() || paletteSize * 4 > data.size() - paletteAt) {
      return std::nullopt;
    }
  }

  PasteboardImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(width * height * 4);
  const bool bottomUp = header->height > 0;
  for (std::uint64_t row = 0; row < height; ++row) {
    // In a bottom-up file of three rows, output row 0 comes from stored row 2.
    const std::size_t source = header->pixelOffset + (bottomUp ? height - 1 - row : row) * stride;
    std::uint8_t* out = image.rgba.data() + row * width * 4;
    for (std::uint64_t x = 0; x < width; ++x, out += 4) {
      if (bits == 8) {
        const std::uint8_t index = data[source + x];
        // A palette may hold fewer than 256 entries; one index past its end refuses the whole
        // picture.
        if (index >= paletteSize) return std::nullopt;
        const std::size_t entry = paletteAt + std::size_t{index} * 4;
        out[0] = data[entry + 2];
        out[1] = data[entry + 1];
        out[2] = data[entry];
        out[3] = 0xff;
      } else if (bits == 24) {
        const std::size_t at = source + x * 3;
        out[0] = data[at + 2];
        out[1] = data[at + 1];
        out[2] = data[at];
        out[3] = 0xff;
      } else {
        const std::uint32_t pixel = little32(data, source + x * 4);
        out[0] = channel(pixel, masks[0]);
        out[1] = channel(pixel, masks[1]);
        out[2] = channel(pixel, masks[2]);
        // The fourth byte of a plain 32-bit file is unused, not alpha.
        out[3] = fields ? channel(pixel, masks[3]) : 0xff;
      }
    }
  }
  return image;
}

}  // namespace velmoria::platform
