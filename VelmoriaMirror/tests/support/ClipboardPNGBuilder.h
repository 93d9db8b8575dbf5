#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

// Builds PNG files byte by byte (and through libpng's simplified writer) for
// the clipboard tests and the fuzz corpus.
namespace velmoria::clipboardtest {

struct PngHeader {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t bitDepth = 8;
  std::uint8_t colourType = 2;
  std::uint8_t compressionMethod = 0;
  std::uint8_t filterMethod = 0;
  std::uint8_t interlaceMethod = 0;
};

Bytes pngSignature();
// Length, type, data and the CRC over type and data.
Bytes pngChunk(std::string_view type, ByteView data);
Bytes headerChunk(const PngHeader& header);
Bytes endChunk();
// The signature followed by the chunks.
Bytes pngFile(std::initializer_list<Bytes> chunks);

// The scan lines `header` implies (its Adam7 passes when interlaced): every
// row starts with `filterType`, its other bytes follow a fixed pseudo-random
// pattern seeded by `seed`.
Bytes scanlines(const PngHeader& header, std::uint8_t filterType = 0, std::uint32_t seed = 1);
Bytes zlibCompressed(ByteView raw, int level = 9);
// `size` zero bytes compressed in one zlib stream, without ever holding them.
Bytes zlibCompressedZeros(std::uint64_t size);

// Signature, header, one IDAT of the compressed scan lines, end.
Bytes simplePNG(const PngHeader& header);

// An image written by libpng's simplified writer (`format` is a PNG_FORMAT_*).
Bytes libpngEncoded(std::uint32_t width, std::uint32_t height, std::uint32_t format, ByteView pixels);

// An 8-bit RGB noise image from libpng, padded with a private ancillary chunk
// to exactly `size` bytes (at least some 40 kB).
Bytes noisyPNG(std::size_t size, std::uint32_t seed = 7);

// The file with a different chunk inserted before the chunk at index `index` (0 = header).
Bytes withChunkInserted(ByteView file, std::size_t index, const Bytes& chunk);

}  // namespace velmoria::clipboardtest
