/*
 * Reads the header fields and works out which scan lines the inflated image data must hold.
 * clipboardPNGLayout() first turns away headers that break a rule, then adds one entry for each
 * pass that holds pixels, in pass order.
 */
#include "VelmoriaMirror/Clipboard/ClipboardPNGHeader.h"

#include <array>

#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"

namespace velmoria {

namespace {

// Samples per pixel for a header's colour type and bit depth when PNG allows
// the pair; 0 otherwise.
unsigned samplesPerPixel(const ClipboardPNGHeader& header) {
  const std::uint8_t bitDepth = header.bitDepth;
  const bool eightOrSixteen = bitDepth == 8 || bitDepth == 16;
  const bool upToEight = bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
  switch (header.colourType) {
    case 0:  // greyscale
      return upToEight || bitDepth == 16 ? 1 : 0;
    case 2:  // truecolour
      return eightOrSixteen ? 3 : 0;
    case 3:  // indexed
      return upToEight ? 1 : 0;
    case 4:  // greyscale with alpha
      return eightOrSixteen ? 2 : 0;
    case 6:  // truecolour with alpha
      return eightOrSixteen ? 4 : 0;
    default:
      return 0;
  }
}

struct Pass {
  std::uint32_t xStart, yStart, xStep, yStep;
};

constexpr Pass wholeImage{0, 0, 1, 1};
constexpr std::array<Pass, 7> adam7{
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

}  // namespace

ClipboardPNGHeader ClipboardPNGHeader::read(ByteView file) {
  return {bigEndian32(file, 16), bigEndian32(file, 20), file[24], file[25], file[26], file[27], file[28]};
}

std::optional<std::vector<ClipboardPNGRows>> clipboardPNGLayout(const ClipboardPNGHeader& header) {
  if (header.width == 0 || header.height == 0) return std::nullopt;
  // Dividing relies on the zero check above and avoids a product that could wrap: 65,536 × 65,536
  // is 0 in 32 bits, while 65,536 > 16,777,216 / 65,536 = 256 refuses it.
  if (header.width > MirrorClipboardValue::maxPixels / header.height) return std::nullopt;
  if (header.compressionMethod != 0 || header.filterMethod != 0) return std::nullopt;
  if (header.interlaceMethod > 1) return std::nullopt;
  const unsigned samples = samplesPerPixel(header);
  if (samples == 0) return std::nullopt;

  std::vector<ClipboardPNGRows> layout;
  const auto addPass = [&](const Pass& pass) {
    // This also keeps the subtractions below from going under zero.
    if (pass.xStart >= header.width || pass.yStart >= header.height) return;  // starts beyond the image
    // Rounds up: at width 5 the second Adam7 pass (start 4, step 8) has (5 - 4 + 7) / 8 = 1 pixel
    // per row.
    const std::uint64_t passWidth = (std::uint64_t{header.width} - pass.xStart + pass.xStep - 1) / pass.xStep;
    const std::uint64_t passHeight =
        (std::uint64_t{header.height} - pass.yStart + pass.yStep - 1) / pass.yStep;
    const std::uint64_t rowBits = passWidth * samples * header.bitDepth;
    // Rows are padded to whole bytes, plus the filter byte: 5 pixels of 1 bit give (5 + 7) / 8 + 1
    // = 2.
    layout.push_back({(rowBits + 7) / 8 + 1, passHeight});
  };
  if (header.interlaceMethod == 0) {
    addPass(wholeImage);
  } else {
    for (const Pass& pass : adam7) addPass(pass);
  }
  return layout;
}

}  // namespace velmoria
