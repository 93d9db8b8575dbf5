// The clipboard PNG checker on hostile files. The first input byte picks how
// the rest is used:
//   0: the file as it stands;
//   1: the file with every framed chunk's CRC made right, so that mutations
//      reach the header rules and the image data;
//   2: 13 header bytes, then scan lines that are compressed into one IDAT;
//   3: a small image built to be valid from the input (size, colour type,
//      bit depth, interlace, filter types, pixels); the checker must accept it.
#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/ClipboardPNGStructure.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"

using velmoria::Bytes;
using velmoria::ByteView;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t read32(ByteView bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Bytes& out, const char* type, ByteView data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()))));
}

Bytes signature() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

Bytes compressed(ByteView raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

Bytes withCrcsRepaired(ByteView input) {
  Bytes file(input.begin(), input.end());
  std::size_t at = 8;
  while (file.size() >= at + 12) {
    const std::uint64_t length = read32(file, at);
    if (length > file.size() - at - 12) break;
    const uLong crc = crc32(0, file.data() + at + 4, static_cast<uInt>(4 + length));
    for (int index = 0; index < 4; ++index) {
      file[at + 8 + length + index] = static_cast<std::uint8_t>(crc >> (24 - 8 * index));
    }
    at += 12 + length;
  }
  return file;
}

Bytes fromHeaderAndScanlines(ByteView input) {
  if (input.size() < 13) return {};
  Bytes file = signature();
  appendChunk(file, "IHDR", input.first(13));
  appendChunk(file, "IDAT", compressed(input.subspan(13)));
  appendChunk(file, "IEND", {});
  return file;
}

// One axis of an interlace pass over an image `size` pixels long.
struct PassAxis {
  std::uint32_t size;
  std::uint32_t start;
  std::uint32_t step;
};

// Pixels in a pass along one axis, counted one by one (independent of the checker's formula).
std::uint32_t passExtent(const PassAxis& axis) {
  std::uint32_t count = 0;
  for (std::uint32_t position = axis.start; position < axis.size; position += axis.step) ++count;
  return count;
}

void checkBuiltImageIsAccepted(ByteView input) {
  if (input.size() < 4) return;
  struct Kind {
    std::uint8_t colourType, bitDepth, samples;
  };
  static constexpr std::array<Kind, 15> kinds{{{0, 1, 1},
                                               {0, 2, 1},
                                               {0, 4, 1},
                                               {0, 8, 1},
                                               {0, 16, 1},
                                               {2, 8, 3},
                                               {2, 16, 3},
                                               {3, 1, 1},
                                               {3, 2, 1},
                                               {3, 4, 1},
                                               {3, 8, 1},
                                               {4, 8, 2},
                                               {4, 16, 2},
                                               {6, 8, 4},
                                               {6, 16, 4}}};
  const std::uint32_t width = input[0] % 40 + 1;
  const std::uint32_t height = input[1] % 40 + 1;
  const Kind kind = kinds[input[2] % kinds.size()];
  const std::uint8_t interlace = input[3] & 1;
  const ByteView pixels = input.subspan(4);

  Bytes rows;
  std::size_t next = 0;
  const auto pixelByte = [&] { return pixels.empty() ? std::uint8_t{0} : pixels[next++ % pixels.size()]; };
  struct Pass {
    std::uint32_t xStart, yStart, xStep, yStep;
  };
  static constexpr std::array<Pass, 7> adam7{
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  const auto addPass = [&](std::uint32_t passWidth, std::uint32_t passHeight) {
    if (passWidth == 0 || passHeight == 0) return;
    const std::size_t rowBytes = (std::size_t{passWidth} * kind.samples * kind.bitDepth + 7) / 8;
    for (std::uint32_t row = 0; row < passHeight; ++row) {
      rows.push_back(pixelByte() % 5);
      for (std::size_t index = 0; index < rowBytes; ++index) rows.push_back(pixelByte());
    }
  };
  if (interlace) {
    for (const Pass& pass : adam7) {
      addPass(passExtent({.size = width, .start = pass.xStart, .step = pass.xStep}),
              passExtent({.size = height, .start = pass.yStart, .step = pass.yStep}));
    }
  } else {
    addPass(width, height);
  }

  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {kind.bitDepth, kind.colourType, 0, 0, interlace});
  Bytes file = signature();
  appendChunk(file, "IHDR", header);
  if (kind.colourType == 3) {
    Bytes palette(std::size_t{3} << kind.bitDepth);
    for (std::size_t index = 0; index < palette.size(); ++index)
      palette[index] = static_cast<std::uint8_t>(index);
    appendChunk(file, "PLTE", palette);
  }
  appendChunk(file, "IDAT", compressed(rows));
  appendChunk(file, "IEND", {});
  require(velmoria::clipboardPNGStructureValid(file));
  try {
    velmoria::verifyClipboardPNG(file);
  } catch (const velmoria::MirrorClipboardRejection&) {
    std::abort();  // a valid image was refused
  }
}

void checkFile(ByteView file) {
  // The walk on its own too: behind libpng it never sees a header libpng refuses.
  const bool structureValid = velmoria::clipboardPNGStructureValid(file);
  try {
    velmoria::verifyClipboardPNG(file);
  } catch (const velmoria::MirrorClipboardRejection&) {
    return;
  }
  // Accepted: every part of the check must agree.
  require(file.size() <= 1'048'576);
  require(velmoria::clipboardPNGIsOneCompleteImage(file));
  require(structureValid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      checkFile(rest);
      break;
    case 1:
      checkFile(withCrcsRepaired(rest));
      break;
    case 2:
      checkFile(fromHeaderAndScanlines(rest));
      break;
    case 3:
      checkBuiltImageIsAccepted(rest);
      break;
  }
  return 0;
}
