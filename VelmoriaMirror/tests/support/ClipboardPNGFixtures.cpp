/*
 * Builds PNG files in memory and pairs each with the verdict the checker must give and, where it
 * matters, the answer expected from the structural walk alone. One list holds files to accept, the
 * other files to deny or call too large, and the public function joins them in that order. Many
 * refused files start from one valid 4 × 3 RGB image and change a single byte, chunk or header
 * field. Byte positions are written as plain offsets into that layout, so a change to the
 * builder's chunk order or to the small image can move a damaged byte elsewhere.
 */
#include "VelmoriaMirror/tests/support/ClipboardPNGFixtures.h"

#include <png.h>

#include <string_view>

#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"

namespace velmoria::clipboardtest {

namespace {

using namespace std::string_view_literals;

// Flipping the lowest bit guarantees a different byte, whatever stood there. An offset past the
// end throws from at() instead of leaving the file unchanged.
Bytes withByteChanged(Bytes file, std::size_t at) {
  file.at(at) ^= 0x01;
  return file;
}

Bytes concatenated(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// RGB 4 × 3, stored in one IDAT.
const PngHeader small{4, 3, 8, 2};

// Three rows of one filter byte and 4 × 3 colour bytes: 39 bytes in all.
Bytes smallRows() {
  return scanlines(small);
}

// The chunk CRC is computed over whatever is passed, so damaged image data still sits in a chunk
// whose CRC is right.
Bytes smallWithImageData(const Bytes& compressed) {
  return pngFile({headerChunk(small), pngChunk("IDAT", compressed), endChunk()});
}

// Callers pass sv literals because a tEXt chunk separates keyword and text with a zero byte, where
// a conversion from a plain C string would stop.
Bytes text(std::string_view words) {
  return pngChunk("tEXt", bytesOf(words));
}

std::vector<PngFixture> acceptedFixtures() {
  std::vector<PngFixture> fixtures;
  // Pass false for `seed` when a file is too big or too slow to inflate for a fuzzing corpus.
  const auto accept = [&](std::string name, Bytes data, bool seed = true) {
    fixtures.push_back({std::move(name), std::move(data), PngVerdict::accepted, true, seed});
  };
  accept("rgb 1x1", simplePNG({1, 1, 8, 2}));
  const Bytes rgba(std::size_t{5} * 3 * 4, 0x7F);
  accept("rgba 5x3 written by libpng", libpngEncoded(5, 3, PNG_FORMAT_RGBA, rgba));
  accept("grey 1-bit 3x3 with row padding", simplePNG({3, 3, 1, 0}));
  accept("grey 16-bit 2x2", simplePNG({2, 2, 16, 0}));
  accept("grey+alpha 16-bit 3x2", simplePNG({3, 2, 16, 4}));
  accept("rgba 16-bit 2x2", simplePNG({2, 2, 16, 6}));
  {
    const PngHeader palette{5, 2, 4, 3};
    // Four bits can name 16 colours, so a full palette gives every possible pixel value an entry.
    Bytes entries(std::size_t{16} * 3);
    for (std::size_t index = 0; index < entries.size(); ++index)
      entries[index] = static_cast<std::uint8_t>(index * 5);
    accept("palette 4-bit 5x2", pngFile({headerChunk(palette), pngChunk("PLTE", entries),
                                         pngChunk("IDAT", zlibCompressed(scanlines(palette))), endChunk()}));
  }
  accept("adam7 1x1", simplePNG({1, 1, 8, 2, 0, 0, 1}));
  {
    // The whole pixel area in one row: far wider than a decoder's own
    // default limit of a million pixels a side, and still accepted.
    const PngHeader widest{16'777'216, 1, 1, 0};
    // One filter byte, then eight pixels to a byte: 2,097,153 bytes.
    const Bytes rows(1 + 16'777'216 / 8, 0);
    accept("16,777,216x1 in one row",
           pngFile({headerChunk(widest), pngChunk("IDAT", zlibCompressed(rows)), endChunk()}), false);
  }
  accept("adam7 7x5 rgba", simplePNG({7, 5, 8, 6, 0, 0, 1}));
  accept("adam7 13x11 grey 2-bit", simplePNG({13, 11, 2, 0, 0, 0, 1}));
  {
    const Bytes compressed = zlibCompressed(smallRows());
    // The cuts fall inside the deflate data and inside the four-byte checksum that ends a zlib
    // stream, so a reader must carry its state across chunks.
    const Bytes first(compressed.begin(), compressed.begin() + 5);
    const Bytes second(compressed.begin() + 5, compressed.end() - 3);
    const Bytes third(compressed.end() - 3, compressed.end());
    accept("image data over three IDAT chunks",
           pngFile({headerChunk(small), pngChunk("IDAT", first), pngChunk("IDAT", second),
                    pngChunk("IDAT", third), endChunk()}));
    accept("empty IDAT after the one the stream ends in",
           pngFile({headerChunk(small), pngChunk("IDAT", compressed), pngChunk("IDAT", {}), endChunk()}));
  }
  accept("ancillary chunks before and after the image data",
         pngFile({headerChunk(small), text("Title\0one"sv), pngChunk("IDAT", zlibCompressed(smallRows())),
                  text("Comment\0two"sv), endChunk()}));
  {
    // At the pixel limit; all-zero 1-bit rows compress to a few kilobytes.
    const PngHeader largest{4096, 4096, 1, 0};
    // Each row takes 512 pixel bytes and a filter byte, and 4096 × 4096 is 16,777,216 pixels.
    const Bytes rows(std::size_t{4096} * (4096 / 8 + 1), 0);
    accept("4096x4096 at the pixel limit",
           pngFile({headerChunk(largest), pngChunk("IDAT", zlibCompressed(rows)), endChunk()}), false);
  }
  accept("noise of exactly 1,048,576 bytes", noisyPNG(1'048'576), false);
  return fixtures;
}

std::vector<PngFixture> refusedFixtures() {
  std::vector<PngFixture> fixtures;
  // The walk is expected to fail unless a case says otherwise; std::nullopt leaves its answer
  // unchecked.
  const auto deny = [&](std::string name, Bytes data, std::optional<bool> structureValid = false) {
    fixtures.push_back({std::move(name), std::move(data), PngVerdict::denied, structureValid, true});
  };
  const Bytes valid = simplePNG(small);
  const Bytes compressed = zlibCompressed(smallRows());

  deny("empty", {}, false);
  deny("not a PNG", bytesOf("\xFF\xD8\xFF\xE0 this is not a PNG file at all, honestly"), std::nullopt);
  deny("signature changed", withByteChanged(valid, 0), std::nullopt);
  // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, CRC 4), so
  // image data starts at offset 33.
  deny("signature and header only", Bytes(valid.begin(), valid.begin() + 33));
  {
    const Bytes header = headerChunk(small);
    // Strips length, type and CRC to get the 13 data bytes; pngChunk then writes a matching length
    // and CRC around 14.
    const Bytes longer = concatenated(Bytes(header.begin() + 8, header.end() - 4), Bytes{0});
    deny("header chunk of 14 bytes",
         pngFile({pngChunk("IHDR", longer), pngChunk("IDAT", compressed), endChunk()}));
  }
  // Offset 29 is the first of the four header CRC bytes, 29 to 32.
  deny("header CRC wrong", withByteChanged(valid, 29));
  deny("IEND CRC wrong", withByteChanged(valid, valid.size() - 1));
  // IEND fills the last 12 bytes, so the thirteenth from the end is the last byte of the IDAT CRC.
  deny("IDAT CRC wrong", withByteChanged(valid, valid.size() - 13));
  // libpng only warns about damaged ancillary chunks; the walk refuses them.
  const Bytes withText = withChunkInserted(valid, 1, text("Title\0x"sv));
  // The text chunk's data starts at 33 + 8 = 41, and offset 47 is its seventh and last byte, the
  // x. The data changes while the stored CRC stays.
  deny("ancillary CRC wrong", withByteChanged(withText, 33 + 12 + 2));
  // Flips the bit worth 256 in the big-endian IDAT length; the small stream is far shorter than
  // that, so the length grows beyond the file.
  deny("chunk length past the end", withByteChanged(valid, 33 + 2));
  // Removes the four checksum bytes and two bytes of deflate data.
  deny("truncated zlib stream", smallWithImageData(Bytes(compressed.begin(), compressed.end() - 6)));
  deny("file cut inside IDAT", Bytes(valid.begin(), valid.begin() + 50));
  deny("no IEND", Bytes(valid.begin(), valid.end() - 12));
  deny("byte after IEND", concatenated(valid, Bytes{0}));
  deny("IEND not last", concatenated(valid, concatenated(text("After\0end"sv), endChunk())));
  deny("IEND with data",
       pngFile({headerChunk(small), pngChunk("IDAT", compressed), pngChunk("IEND", Bytes{0})}));
  deny("bytes after the zlib stream inside IDAT", smallWithImageData(concatenated(compressed, Bytes{0, 0})));
  // Unlike the accepted empty IDAT, this trailing one carries a byte that the finished stream
  // cannot use.
  deny("stream ends before the last IDAT",
       pngFile({headerChunk(small), pngChunk("IDAT", compressed), pngChunk("IDAT", Bytes{0}), endChunk()}));
  deny("IDAT chunks not consecutive",
       pngFile({headerChunk(small), pngChunk("IDAT", Bytes(compressed.begin(), compressed.begin() + 4)),
                text("Between\0x"sv), pngChunk("IDAT", Bytes(compressed.begin() + 4, compressed.end())),
                endChunk()}));
  deny("filter type 5", smallWithImageData(zlibCompressed(scanlines(small, 5))));
  // Four rows need 52 inflated bytes, but the stream gives 39.
  deny("header claims one more row",
       pngFile({headerChunk({4, 4, 8, 2}), pngChunk("IDAT", compressed), endChunk()}));
  deny("one extra inflated byte", smallWithImageData(zlibCompressed(concatenated(smallRows(), Bytes{0}))));
  // The header needs 16 × 17 = 272 bytes; the stream inflates to 16,777,216.
  deny("decompression bomb",
       pngFile({headerChunk({16, 16, 8, 0}), pngChunk("IDAT", zlibCompressedZeros(16u << 20)), endChunk()}));
  // One column of five RGBA pixels is missing, which leaves the passes 20 bytes short.
  deny("adam7 with the passes of a narrower image",
       pngFile({headerChunk({7, 5, 8, 6, 0, 0, 1}),
                pngChunk("IDAT", zlibCompressed(scanlines({6, 5, 8, 6, 0, 0, 1}))), endChunk()}));
  // Plain rows give 8 × 25 = 200 bytes; the seven passes need 207, because they hold 15 rows and
  // so 15 filter bytes.
  deny("adam7 header over non-interlaced rows",
       pngFile({headerChunk({8, 8, 8, 2, 0, 0, 1}), pngChunk("IDAT", zlibCompressed(scanlines({8, 8, 8, 2}))),
                endChunk()}));
  // Image data sized as the header's own arithmetic implies, so that only the header rule refuses it.
  const auto badHeader = [&](std::string name, const PngHeader& header) {
    deny(std::move(name),
         pngFile({headerChunk(header), pngChunk("IDAT", zlibCompressed(scanlines(header))), endChunk()}));
  };
  badHeader("colour type 3 with bit depth 16", {4, 3, 16, 3});
  badHeader("colour type 2 with bit depth 4", {4, 3, 4, 2});
  badHeader("colour type 5", {4, 3, 8, 5});
  badHeader("compression method 1", {4, 3, 8, 2, 1});
  badHeader("filter method 1", {4, 3, 8, 2, 0, 1});
  // Adam7-shaped data, in case an unknown method were read as interlaced.
  deny("interlace method 2",
       pngFile({headerChunk({4, 3, 8, 2, 0, 0, 2}),
                pngChunk("IDAT", zlibCompressed(scanlines({4, 3, 8, 2, 0, 0, 1}))), endChunk()}));
  badHeader("width 0", {0, 3, 8, 2});
  {
    // An animation control chunk makes the file more than one image, even
    // though every other rule holds.
    const Bytes control{0, 0, 0, 1, 0, 0, 0, 0};
    deny("animated (acTL)", withChunkInserted(valid, 1, pngChunk("acTL", control)), true);
  }

  {
    // The header alone decides: nothing of this image data is read.
    const PngHeader wide{20'000'000, 1, 1, 0};
    fixtures.push_back(
        {"header claims 20,000,000x1",
         pngFile({headerChunk(wide), pngChunk("IDAT", zlibCompressed(Bytes(1, 0))), endChunk()}),
         PngVerdict::tooLarge, false, true});
  }
  // One column over the limit: 4097 × 4096 is 16,781,312 pixels. The image data does not fit the
  // header, yet the verdict must be about size.
  fixtures.push_back({"header claims 4097x4096",
                      pngFile({headerChunk({4097, 4096, 8, 2}), pngChunk("IDAT", compressed), endChunk()}),
                      PngVerdict::tooLarge, false, true});
  // One byte longer than the accepted noise file and otherwise well formed, so the two pin the
  // file size limit from both sides.
  fixtures.push_back({"noise of 1,048,577 bytes", noisyPNG(1'048'577), PngVerdict::tooLarge, true, false});
  return fixtures;
}

}  // namespace

std::vector<PngFixture> clipboardPNGFixtures() {
  std::vector<PngFixture> fixtures = acceptedFixtures();
  for (PngFixture& fixture : refusedFixtures()) fixtures.push_back(std::move(fixture));
  return fixtures;
}

}  // namespace velmoria::clipboardtest
