/*
 * Builds PNG files for tests out of separately made pieces, so a test can vary or leave out single
 * parts. Chunks get their length and checksum here, and a file is the signature followed by the
 * chunks in the order given. Header values are written unchecked, which allows headers that no
 * valid image has. Pixel bytes come from a seeded generator, so the same arguments give the same
 * data. Failures in zlib or libpng throw `std::runtime_error`.
 */
#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace velmoria::clipboardtest {

namespace {

void appendBigEndian32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

std::uint32_t readBigEndian32(ByteView bytes, std::size_t at) {
  // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
  // shift into the sign bit.
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

unsigned samplesPerPixel(std::uint8_t colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    // Right for greyscale (0) and palette (3), which have one sample. Invalid types land here too,
    // so `scanlines` can still size rows for a broken header.
    default:
      return 1;
  }
}

}  // namespace

Bytes pngSignature() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

Bytes pngChunk(std::string_view type, ByteView data) {
  Bytes out;
  appendBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers type and data but not the length, hence the skipped 4 bytes. `type` must
  // be four characters long for the count to be right.
  const uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()));
  appendBigEndian32(out, static_cast<std::uint32_t>(crc));
  return out;
}

Bytes headerChunk(const PngHeader& header) {
  Bytes data;
  appendBigEndian32(data, header.width);
  appendBigEndian32(data, header.height);
  data.insert(data.end(), {header.bitDepth, header.colourType, header.compressionMethod, header.filterMethod,
                           header.interlaceMethod});
  return pngChunk("IHDR", data);
}

Bytes endChunk() {
  return pngChunk("IEND", {});
}

Bytes pngFile(std::initializer_list<Bytes> chunks) {
  Bytes out = pngSignature();
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// Makes the uncompressed image data: per row one filter byte, then noise of the row's length. The
// filter is only named, not applied to the bytes.
Bytes scanlines(const PngHeader& header, std::uint8_t filterType, std::uint32_t seed) {
  struct Pass {
    std::uint64_t xStart, yStart, xStep, yStep;
  };
  // The seven Adam7 passes, each taking every `xStep`th pixel of every `yStep`th row from its
  // start.
  static constexpr std::array<Pass, 7> adam7{
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  static constexpr std::array<Pass, 1> single{{{0, 0, 1, 1}}};
  std::uint32_t state = seed;
  Bytes out;
  const auto emit = [&](const Pass& pass) {
    // A small image has no pixels in some passes, and these add no rows. The check also keeps the
    // unsigned subtractions below from wrapping.
    if (pass.xStart >= header.width || pass.yStart >= header.height) return;
    // Rounds up: at width 10 the second pass starts at 4 with step 8, (10 - 4 + 7) / 8 = 1 pixel a
    // row.
    const std::uint64_t width = (header.width - pass.xStart + pass.xStep - 1) / pass.xStep;
    const std::uint64_t height = (header.height - pass.yStart + pass.yStep - 1) / pass.yStep;
    // Bits rounded up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes.
    const std::uint64_t rowBytes = (width * samplesPerPixel(header.colourType) * header.bitDepth + 7) / 8;
    for (std::uint64_t row = 0; row < height; ++row) {
      out.push_back(filterType);
      for (std::uint64_t index = 0; index < rowBytes; ++index) {
        state = state * 1'103'515'245u + 12'345u;
        // The low bits of such a generator repeat after a short period, so higher ones are used.
        out.push_back(static_cast<std::uint8_t>(state >> 16));
      }
    }
  };
  if (header.interlaceMethod == 1) {
    for (const Pass& pass : adam7) emit(pass);
  } else {
    emit(single[0]);
  }
  return out;
}

Bytes zlibCompressed(ByteView raw, int level) {
  // The worst-case size. `compress2` replaces it with the length actually written, to which the
  // buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

// Feeds the zeros from one 64 KiB block again and again, so a very large `size` needs memory only
// for the compressed result.
Bytes zlibCompressedZeros(std::uint64_t size) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::array<Bytef, 65'536> zeros{};
  std::array<Bytef, 16'384> buffer;
  Bytes out;
  std::uint64_t left = size;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const uInt take = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    stream.next_in = zeros.data();
    stream.avail_in = take;
    left -= take;
    // The last block must come with Z_FINISH, or the stream never ends. For a size of 0 that is
    // the first round.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = buffer.size();
      result = deflate(&stream, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

Bytes simplePNG(const PngHeader& header) {
  return pngFile({headerChunk(header), pngChunk("IDAT", zlibCompressed(scanlines(header))), endChunk()});
}

Bytes libpngEncoded(std::uint32_t width, std::uint32_t height, std::uint32_t format, ByteView pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  // A macro that takes the addresses itself, so `image` and `size` are passed plainly. The row
  // stride of 0 tells libpng that rows are tightly packed.
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(std::string("libpng size: ") + image.message);
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error(std::string("libpng write: ") + image.message);
  }
  out.resize(size);
  return out;
}

Bytes noisyPNG(std::size_t size, std::uint32_t seed) {
  // Noise does not compress, so the file is about 3 bytes a pixel; aim a
  // little below `size` and pad the rest with a private chunk.
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(size - 20'000) / 3.0));
  Bytes pixels(std::size_t{side} * side * 3);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : pixels) {
    state = state * 1'103'515'245u + 12'345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  const Bytes image = libpngEncoded(side, side, PNG_FORMAT_RGB, pixels);
  if (image.size() + 12 > size) throw std::runtime_error("noise image larger than asked");
  // Placed after IHDR, which must stay first. The chunk's own 12 bytes are taken off its data, so
  // the file comes to exactly `size`. The lower-case first letter marks it as one that decoders
  // may skip.
  return withChunkInserted(image, 1, pngChunk("vlPd", Bytes(size - image.size() - 12, 0x5A)));
}

Bytes withChunkInserted(ByteView file, std::size_t index, const Bytes& chunk) {
  std::size_t at = 8;
  // Starts behind the 8-byte signature and steps over `index` chunks, each 12 bytes (length, type,
  // checksum) plus its data. Past a 13-byte IHDR that is 8 + 25 = 33. The file must hold at least
  // `index` chunks.
  for (std::size_t skipped = 0; skipped < index; ++skipped) at += 12 + readBigEndian32(file, at);
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return out;
}

}  // namespace velmoria::clipboardtest
