/*
 * Feeds SystemHostClipboard::reencodeImage with image files built in memory and checks the PNG it
 * returns or the kind of rejection it throws. bmp24 writes a well-formed BMP, which the tests use
 * whole or damage at known header offsets; rejectionOf turns the exception into a value that can
 * be compared. No X server is needed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirrorHost/Clipboard/SystemHostClipboard.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

namespace velmoria {
namespace {

using platform::PasteboardImage;

// A 24-bit bottom-up BMP of `width` × `height` pixels from `pixel(x, y)`.
template <typename Pixel>
Bytes bmp24(std::int32_t width, std::int32_t height, Pixel pixel) {
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16. The 54
  // bytes before them are the 14-byte file header and the 40-byte info header.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  Bytes out(54 + stride * height, 0);
  // BMP numbers are little-endian, so the lowest byte is written first.
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, static_cast<std::uint32_t>(out.size()));
  put(10, 54);
  put(14, 40);
  put(18, static_cast<std::uint32_t>(width));
  put(22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = 24;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 3> rgb = pixel(x, y);
      // The file starts with the bottom row: for a height of 3, y = 0 is written to row 2. Within
      // a pixel the order is blue, green, red.
      const std::size_t at =
          54 + static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
      out[at] = rgb[2];
      out[at + 1] = rgb[1];
      out[at + 2] = rgb[0];
    }
  }
  return out;
}

MirrorClipboardRejection::Kind rejectionOf(ByteView data) {
  try {
    SystemHostClipboard::reencodeImage(data);
  } catch (const MirrorClipboardRejection& rejection) {
    return rejection.kind();
  }
  // The value returned after a missing rejection does not matter, as the test has failed already.
  ADD_FAILURE() << "no rejection";
  return MirrorClipboardRejection::Kind::denied;
}

TEST(HostClipboardReencodeTest, ABmpBecomesAValidPngWithTheSamePixels) {
  // A width of 5 leaves a padding byte in each row, so a decoder that ignored the padding would
  // shift the colours.
  const Bytes file = bmp24(5, 3, [](int x, int y) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 80),
                                       7};
  });
  const Bytes png = SystemHostClipboard::reencodeImage(file);
  EXPECT_NO_THROW(verifyClipboardPNG(png));
  EXPECT_EQ(PasteboardImage::decode(png), PasteboardImage::decode(file));
}

TEST(HostClipboardReencodeTest, RefusesWhatCannotBeReadOrIsTooLarge) {
  using Kind = MirrorClipboardRejection::Kind;
  // The header alone decides: 4097 × 4096 pixels is one row too many.
  Bytes overLimit = bmp24(1, 1, [](int, int) { return std::array<std::uint8_t, 3>{}; });
  // 4097 × 4096 is 16,781,312 pixels, 4096 above 4096 × 4096. The file holds the data of one
  // pixel, so judging it by its data would give denied, not tooLarge.
  const std::uint32_t width = 4097, height = 4096;
  std::memcpy(overLimit.data() + 18, &width, 4);
  std::memcpy(overLimit.data() + 22, &height, 4);
  EXPECT_EQ(rejectionOf(overLimit), Kind::tooLarge);

  // Noise of 1024 × 1024 pixels fits the pixel limit, but its PNG is ~3 MiB.
  std::mt19937 random(5);
  // Noise hardly compresses, so the PNG stays near the raw 1024 × 1024 × 3 = 3,145,728 bytes. The
  // fixed seed repeats the same picture on each run.
  const Bytes noisy = bmp24(1024, 1024, [&](int, int) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random())};
  });
  EXPECT_EQ(rejectionOf(noisy), Kind::tooLarge);

  // More than 64 MiB is refused before anything is parsed.
  Bytes huge(SystemHostClipboard::maxImageInputBytes + 1, 0);
  std::memcpy(huge.data(), overLimit.data(), 54);
  EXPECT_EQ(rejectionOf(huge), Kind::tooLarge);

  Bytes zeroWidth = bmp24(1, 1, [](int, int) { return std::array<std::uint8_t, 3>{}; });
  std::memset(zeroWidth.data() + 18, 0, 4);
  EXPECT_EQ(rejectionOf(zeroWidth), Kind::denied);
  // Cut inside the 54 header bytes but after the size fields: the incomplete header is denied,
  // although the size it states would be too large.
  const Bytes truncated(overLimit.begin(), overLimit.begin() + 40);
  EXPECT_EQ(rejectionOf(truncated), Kind::denied);
  EXPECT_EQ(rejectionOf(Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}), Kind::denied)
      << "a JPEG that ends in its first marker";
  EXPECT_EQ(rejectionOf(Bytes{}), Kind::denied);
}

}  // namespace
}  // namespace velmoria
