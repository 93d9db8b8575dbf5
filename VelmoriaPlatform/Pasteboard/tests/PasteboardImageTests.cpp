#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmoria::platform {
namespace {

void put32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP file: 40-byte info header, then `extra` (palette or bit fields),
// then the rows as given (already padded, in file order).
Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
          const Bytes& extra, const Bytes& rows, std::uint32_t coloursUsed = 0) {
  Bytes out(54, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 10, static_cast<std::uint32_t>(54 + extra.size()));
  put32(out, 14, 40);
  put32(out, 18, static_cast<std::uint32_t>(width));
  put32(out, 22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = static_cast<std::uint8_t>(bits);
  put32(out, 30, compression);
  put32(out, 46, coloursUsed);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), rows.begin(), rows.end());
  put32(out, 2, static_cast<std::uint32_t>(out.size()));
  return out;
}

PasteboardImage picture(std::uint32_t width, std::uint32_t height, Bytes rgba) {
  return PasteboardImage{width, height, std::move(rgba)};
}

TEST(PasteboardImageTest, PngRoundTripKeepsEveryPixelAndDropsAlphaOnlyWhenOpaque) {
  const auto translucent = picture(2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 255});
  auto png = translucent.encodePNG();
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
  EXPECT_EQ(PasteboardImage::probe(*png), (PasteboardImage::Size{2, 2}));
  EXPECT_EQ(PasteboardImage::decode(*png), translucent);

  const auto opaque = picture(3, 1, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255});
  png = opaque.encodePNG();
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 2) << "colour type RGB";
  EXPECT_EQ(PasteboardImage::decode(*png), opaque);

  EXPECT_FALSE(picture(0, 0, {}).encodePNG());
  EXPECT_FALSE(picture(2, 2, {1, 2, 3}).encodePNG());
}

TEST(PasteboardImageTest, DecodesTheBmpLayoutsItSupports) {
  struct Case {
    const char* name;
    Bytes file;
    PasteboardImage expected;
  };
  const Case cases[] = {
      // Bottom-up rows of three pixels, padded to 12 bytes.
      {"24-bit bottom-up", bmp(3, 2, 24, 0, {}, {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                                 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}),
       picture(3, 2, {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255,
                      3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255})},
      // Negative height: top-down; the fourth byte is not alpha.
      {"32-bit top-down", bmp(1, -2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       picture(1, 2, {3, 2, 1, 255, 6, 5, 4, 255})},
      {"8-bit palette", bmp(2, 1, 8, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {1, 0, 0, 0}, 2),
       picture(2, 1, {60, 50, 40, 255, 30, 20, 10, 255})},
      // Masks R 0x00ff0000, G 0x0000ff00, B 0x000000ff after the header.
      {"32-bit bit fields",
       bmp(1, 1, 32, 3, {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0}, {0x33, 0x22, 0x11, 0}),
       picture(1, 1, {0x11, 0x22, 0x33, 255})},
      // 5-6-5 masks scale each channel to 8 bits.
      {"32-bit 565 fields",
       bmp(1, 1, 32, 3, {0, 0xf8, 0, 0, 0xe0, 0x07, 0, 0, 0x1f, 0, 0, 0}, {0xff, 0xff, 0, 0}),
       picture(1, 1, {255, 255, 255, 255})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasteboardImage::probe(c.file), (PasteboardImage::Size{c.expected.width, c.expected.height}))
        << c.name;
    EXPECT_EQ(PasteboardImage::decode(c.file), c.expected) << c.name;
  }
}

TEST(PasteboardImageTest, RefusesDamagedUnsupportedAndOversizedFiles) {
  const Bytes rows24 = {1, 2, 3, 0};
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes truncated = bmp(3, 2, 24, 0, {}, {1, 2, 3});
  Bytes pixelOffsetPastEnd = bmp(1, 1, 24, 0, {}, rows24);
  put32(pixelOffsetPastEnd, 10, 0xfffffff0);
  const Case cases[] = {
      {"truncated rows", truncated},
      {"pixel data offset past the end", pixelOffsetPastEnd},
      {"palette index past the palette", bmp(1, 1, 8, 0, {1, 2, 3, 0}, {5, 0, 0, 0}, 1)},
      {"run-length compressed", bmp(1, 1, 8, 1, {1, 2, 3, 0}, {0, 0, 0, 0}, 1)},
      {"16-bit", bmp(1, 1, 16, 0, {}, {0, 0, 0, 0})},
      {"zero width", bmp(0, 1, 24, 0, {}, rows24)},
      {"over the pixel limit", bmp(5000, 5000, 24, 0, {}, rows24)},
      {"damaged PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
      {"GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) EXPECT_FALSE(PasteboardImage::decode(c.file)) << c.name;

  // The header alone tells the size, so that a caller can refuse before decoding.
  EXPECT_EQ(PasteboardImage::probe(bmp(5000, -5000, 24, 0, {}, rows24)), (PasteboardImage::Size{5000, 5000}));
  EXPECT_EQ(PasteboardImage::probe(bmp(-4, 0, 24, 0, {}, rows24)), (PasteboardImage::Size{0, 0}));
  EXPECT_FALSE(PasteboardImage::probe(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}));

  // A PNG whose header claims 5000 × 5000 pixels is refused by decode()
  // with the default limit, but probed for its stated size.
  auto png = picture(1, 1, {1, 2, 3, 255}).encodePNG();
  ASSERT_TRUE(png);
  const std::uint8_t big[8] = {0, 0, 0x13, 0x88, 0, 0, 0x13, 0x88};
  std::memcpy(png->data() + 16, big, 8);
  EXPECT_EQ(PasteboardImage::probe(*png), (PasteboardImage::Size{5000, 5000}));
  EXPECT_FALSE(PasteboardImage::decode(*png));
}

}  // namespace
}  // namespace velmoria::platform
