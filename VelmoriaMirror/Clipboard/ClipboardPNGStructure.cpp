#include "VelmoriaMirror/Clipboard/ClipboardPNGStructure.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "VelmoriaMirror/Clipboard/ClipboardPNGHeader.h"
#include "VelmoriaMirror/Clipboard/ClipboardPNGImageData.h"

namespace velmoria {

namespace {

constexpr std::uint64_t signatureBytes = 8;
constexpr std::uint64_t chunkOverhead = 12;  // length, type and CRC

bool typeIs(ByteView bytes, std::uint64_t at, const char (&type)[5]) {
  return std::memcmp(bytes.data() + at, type, 4) == 0;
}

// One chunk as framed in the file; `start` is the offset of its length field.
struct Chunk {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::uint64_t next() const { return start + chunkOverhead + length; }
};

// The chunk at `start`, when its length, type, data and CRC lie inside the file.
bool frameChunk(ByteView file, std::uint64_t start, Chunk& chunk) {
  const std::uint64_t remaining = file.size() - start;
  if (remaining < chunkOverhead) return false;
  const std::uint64_t length = bigEndian32(file, start);
  if (length > remaining - chunkOverhead) return false;
  chunk = {start, length};
  return true;
}

bool crcMatches(ByteView file, const Chunk& chunk) {
  // Type and data; the length never exceeds the (at most 1 MiB) file, so it fits zlib's uInt.
  const uLong computed = crc32(0, file.data() + chunk.start + 4, static_cast<uInt>(4 + chunk.length));
  return computed == bigEndian32(file, chunk.start + 8 + chunk.length);
}

}  // namespace

bool clipboardPNGIsOneCompleteImage(ByteView file) {
  if (file.size() < signatureBytes) return false;
  Chunk chunk;
  for (std::uint64_t at = signatureBytes; frameChunk(file, at, chunk); at = chunk.next()) {
    if (typeIs(file, at + 4, "acTL")) return false;
    if (typeIs(file, at + 4, "IEND")) return true;
  }
  return false;
}

bool clipboardPNGStructureValid(ByteView file) {
  if (file.size() < signatureBytes + chunkOverhead + 13) return false;
  if (bigEndian32(file, 8) != 13 || !typeIs(file, 12, "IHDR")) return false;

  Bytes imageData;
  bool seenImageData = false;
  bool otherSinceImageData = false;
  Chunk chunk;
  for (std::uint64_t at = signatureBytes;; at = chunk.next()) {
    if (!frameChunk(file, at, chunk)) return false;  // overruns the file, or no end chunk
    if (!crcMatches(file, chunk)) return false;
    if (typeIs(file, at + 4, "IDAT")) {
      if (seenImageData && otherSinceImageData) return false;  // image data must be consecutive
      seenImageData = true;
      const auto* data = file.data() + at + 8;
      imageData.insert(imageData.end(), data, data + chunk.length);
      continue;
    }
    otherSinceImageData = seenImageData;
    if (typeIs(file, at + 4, "IEND")) {
      if (chunk.length != 0 || chunk.next() != file.size()) return false;
      break;
    }
  }

  const auto layout = clipboardPNGLayout(ClipboardPNGHeader::read(file));
  if (!layout) return false;
  return clipboardPNGImageDataValid(imageData, *layout);
}

}  // namespace velmoria
