#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/tests/support/ImageFiles.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORIA_ALLOCATION_HOOKS 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORIA_ALLOCATION_HOOKS 1
#endif
#ifdef VELMORIA_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace velmoria::platform {
namespace {

using Format = PasteboardImage::Format;
using testsupport::claimingSize;
using testsupport::fileOf;
using testsupport::opaque;
using testsupport::pixelDifference;
using testsupport::quarters;

constexpr Format kFormats[] = {Format::png, Format::jpeg, Format::webp,
                               Format::bmp, Format::gif,  Format::tiff};

const char* nameOf(Format format) {
  static const char* const names[] = {"PNG", "JPEG", "WebP", "BMP", "GIF", "TIFF"};
  return names[static_cast<int>(format)];
}

// The largest single allocation since construction, where a sanitizer's
// allocator tells each one; none in other builds.
class LargestAllocation {
 public:
  LargestAllocation() {
#ifdef VELMORIA_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
    installed_ = installed;
#endif
    largest().store(0);
  }
  std::optional<std::size_t> value() const {
    if (!installed_) return std::nullopt;
    return largest().load();
  }

 private:
  static std::atomic<std::size_t>& largest() {
    static std::atomic<std::size_t> value{0};
    return value;
  }
  static void onAllocation(const volatile void*, std::size_t size) {
    std::size_t seen = largest().load();
    while (size > seen && !largest().compare_exchange_weak(seen, size)) {
    }
  }
  static void onRelease(const volatile void*) {}

  bool installed_ = false;
};

// Every format, written by its own library, reads back as the picture: the
// lossless ones exactly (with alpha where the format keeps it), the lossy
// ones near enough in the middle of each quarter. The odd width gives rows
// with padding in gdk-pixbuf's pictures.
TEST(PasteboardImageTest, ReadsEveryFormatToItsPicture) {
  const PasteboardImage picture = quarters(35, 18, true);
  struct Case {
    const char* name;
    Bytes file;
    PasteboardImage expected;
    int tolerance = 0;
  };
  const Case cases[] = {
      {"PNG", testsupport::pngOf(picture), picture},
      {"JPEG", testsupport::jpegOf(picture), opaque(picture), 12},
      {"WebP lossless", testsupport::webpOf(picture, true), picture},
      {"WebP lossy", testsupport::webpOf(picture, false), picture, 12},
      {"BMP", testsupport::pixbufFileOf(picture, "bmp"), opaque(picture)},
      {"GIF", testsupport::gifOf({opaque(picture)}), opaque(picture)},
      {"TIFF", testsupport::pixbufFileOf(picture, "tiff"), picture},
      {"TIFF with its directory first", testsupport::tiffOf(picture), picture},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    const auto reading = PasteboardImage::read(c.file);
    EXPECT_EQ(reading.size, (PasteboardImage::Size{35, 18})) << c.name;
    ASSERT_TRUE(reading.picture) << c.name;
    EXPECT_EQ(pixelDifference(*reading.picture, c.expected, c.tolerance, c.tolerance > 0), "") << c.name;
  }
}

// The layouts of BMP files that other programs write besides gdk-pixbuf's
// 24 bits: a palette, 32 bits from the top down, and bit fields.
TEST(PasteboardImageTest, ReadsTheCommonBmpLayouts) {
  const auto bmp = [](std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                      const Bytes& extra, const Bytes& rows, std::uint32_t coloursUsed = 0) {
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    testsupport::imagefiles::putLittle(out, 10, static_cast<std::uint32_t>(54 + extra.size()), 4);
    testsupport::imagefiles::putLittle(out, 14, 40, 4);
    testsupport::imagefiles::putLittle(out, 18, static_cast<std::uint32_t>(width), 4);
    testsupport::imagefiles::putLittle(out, 22, static_cast<std::uint32_t>(height), 4);
    out[26] = 1;
    out[28] = static_cast<std::uint8_t>(bits);
    testsupport::imagefiles::putLittle(out, 30, compression, 4);
    testsupport::imagefiles::putLittle(out, 46, coloursUsed, 4);
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), rows.begin(), rows.end());
    testsupport::imagefiles::putLittle(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    return out;
  };
  struct Case {
    const char* name;
    Bytes file;
    PasteboardImage expected;
  };
  const Case cases[] = {
      {"8-bit palette", bmp(2, 1, 8, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {1, 0, 0, 0}, 2),
       PasteboardImage{2, 1, {60, 50, 40, 255, 30, 20, 10, 255}}},
      // Negative height: rows from the top down.
      {"32-bit top-down", bmp(1, -2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       PasteboardImage{1, 2, {3, 2, 1, 255, 6, 5, 4, 255}}},
      // Masks R 0x00ff0000, G 0x0000ff00, B 0x000000ff after the header.
      {"32-bit bit fields",
       bmp(1, 1, 32, 3, {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0}, {0x33, 0x22, 0x11, 0}),
       PasteboardImage{1, 1, {0x11, 0x22, 0x33, 255}}},
      // 5-6-5 masks scale each channel to 8 bits.
      {"32-bit 565 fields",
       bmp(1, 1, 32, 3, {0, 0xf8, 0, 0, 0xe0, 0x07, 0, 0, 0x1f, 0, 0, 0}, {0xff, 0xff, 0, 0}),
       PasteboardImage{1, 1, {255, 255, 255, 255}}},
  };
  for (const auto& c : cases) EXPECT_EQ(PasteboardImage::decode(c.file), c.expected) << c.name;

  // An info header or pixels said to reach past the end of the file are a
  // damaged file, refused before gdk-pixbuf's loader makes room for them.
  for (const std::size_t field : {std::size_t{10}, std::size_t{14}}) {
    Bytes file = bmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
    testsupport::imagefiles::putLittle(file, field, 0x7ffffff0, 4);
    const LargestAllocation largest;
    EXPECT_FALSE(PasteboardImage::decode(file)) << "field at " << field;
    if (const auto bytes = largest.value()) {
      EXPECT_LT(*bytes, 4u << 20) << "field at " << field;
    }
  }
}

TEST(PasteboardImageTest, AnAnimationGivesItsFirstFrame) {
  const PasteboardImage first = quarters(16, 8);
  PasteboardImage second = first;
  std::reverse(second.rgba.begin(), second.rgba.end());
  second = opaque(second);
  for (const auto& [name, file] : {std::pair{"GIF", testsupport::gifOf({first, second})},
                                   std::pair{"WebP", testsupport::animatedWebpOf({first, second})}}) {
    const auto picture = PasteboardImage::decode(file);
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(pixelDifference(*picture, first), "") << name;
  }
}

// A header that claims more pixels than the bound is read for its size and
// no further: nothing near the 100 MB such a picture takes is allocated.
TEST(PasteboardImageTest, AHeaderOverTheBoundIsReadForItsSizeAlone) {
  for (const Format format : kFormats) {
    const Bytes file = claimingSize(format, fileOf(format, quarters(16, 8)), 5000, 5000);
    const LargestAllocation largest;
    const auto reading = PasteboardImage::read(file);
    EXPECT_EQ(reading.size, (PasteboardImage::Size{5000, 5000})) << nameOf(format);
    EXPECT_FALSE(reading.picture) << nameOf(format);
    if (const auto bytes = largest.value()) {
      EXPECT_LT(*bytes, 4u << 20) << nameOf(format);
    }
  }
}

TEST(PasteboardImageTest, TruncatedDamagedAndUnknownFilesGiveNoPicture) {
  for (const Format format : kFormats) {
    const Bytes whole = fileOf(format, testsupport::quarters(64, 64));
    ASSERT_EQ(PasteboardImage::formatOf(whole), format);
    for (const std::size_t kept : {whole.size() * 6 / 10, whole.size() * 9 / 10}) {
      const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept));
      EXPECT_FALSE(PasteboardImage::decode(truncated)) << nameOf(format) << " cut to " << kept << " bytes";
    }
  }
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes zeroWidth = fileOf(Format::bmp, quarters(2, 2));
  std::memset(zeroWidth.data() + 18, 0, 4);
  const Case cases[] = {
      {"empty", {}},
      {"PNG signature alone", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
      {"JPEG ending in its first marker", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F'}},
      {"BMP of no width", zeroWidth},
      {"portable pixmap", bytesOf("P6 1 1 255 abc")},
      {"text", bytesOf("not a picture at all")},
  };
  for (const auto& c : cases) EXPECT_FALSE(PasteboardImage::read(c.file).picture) << c.name;
  EXPECT_FALSE(PasteboardImage::read(bytesOf("P6 1 1 255 abc")).size) << "no format of ours";
}

// Each read has loaders and decoders of its own: the first use of the
// libraries on several threads at once reads every picture whole. (This
// folder is not run under ThreadSanitizer: GLib guards gdk-pixbuf's loader
// list and its slice allocator with futexes of its own, which it cannot
// see, so every hand-over between threads inside GLib looks like a race.)
TEST(PasteboardImageTest, ReadsOnSeveralThreadsAtOnce) {
  const PasteboardImage picture = opaque(quarters(40, 40));
  std::vector<std::thread> threads;
  std::atomic<int> whole{0};
  for (int round = 0; round < 2; ++round) {
    for (const Format format : kFormats) {
      threads.emplace_back([&, format] {
        const auto read = PasteboardImage::decode(fileOf(format, picture));
        if (read && pixelDifference(*read, picture, format == Format::jpeg ? 12 : 0, true).empty()) ++whole;
      });
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(whole.load(), static_cast<int>(threads.size()));
}

TEST(PasteboardImageTest, PngRoundTripKeepsEveryPixelAndDropsAlphaOnlyWhenOpaque) {
  const PasteboardImage translucent{2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 255}};
  auto png = translucent.encodePNG();
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
  EXPECT_EQ(PasteboardImage::decode(*png), translucent);

  const PasteboardImage opaquePicture{3, 1, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}};
  png = opaquePicture.encodePNG();
  ASSERT_TRUE(png);
  EXPECT_EQ((*png)[25], 2) << "colour type RGB";
  EXPECT_EQ(PasteboardImage::decode(*png), opaquePicture);

  EXPECT_FALSE((PasteboardImage{0, 0, {}}.encodePNG()));
  EXPECT_FALSE((PasteboardImage{2, 2, {1, 2, 3}}.encodePNG()));
}

}  // namespace
}  // namespace velmoria::platform
