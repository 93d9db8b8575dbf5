/*
 * Builds a PNG in memory: noisy scan lines are generated, compressed as one zlib stream and placed
 * between the header and end chunks, after the signature. The same size and seed give the same
 * pixels.
 */
#include "VelmoriaMirrorViewer/tests/support/TestPng.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace velmoria::viewertest {

namespace {

void appendBigEndian(Bytes& out, std::uint32_t value) {
  // Most significant byte first, as PNG requires: 320 comes out as 0, 0, 1, 64.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Bytes& out, std::string_view type, const Bytes& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  Bytes typeAndData(type.begin(), type.end());
  typeAndData.insert(typeAndData.end(), data.begin(), data.end());
  out.insert(out.end(), typeAndData.begin(), typeAndData.end());
  // The checksum covers the type and data but not the length.
  appendBigEndian(
      out, static_cast<std::uint32_t>(crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size()))));
}

}  // namespace

Bytes noisePng(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Bytes rows;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < width * 3; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      rows.push_back(static_cast<std::uint8_t>(state >> 24));
    }
  }
  // Starts as the buffer's capacity; compress2() replaces it with the number of bytes written, and
  // resize() then drops the unused tail.
  uLongf compressedSize = compressBound(static_cast<uLong>(rows.size()));
  Bytes compressed(compressedSize);
  if (compress2(compressed.data(), &compressedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK)
    throw std::runtime_error("zlib refused the scan lines");
  compressed.resize(compressedSize);

  Bytes png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  Bytes header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", compressed);
  appendChunk(png, "IEND", {});
  return png;
}

}  // namespace velmoria::viewertest
