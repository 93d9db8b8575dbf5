#pragma once

// Image files for the clipboard tests, made in the test: by the libraries
// that write each format (libpng through PasteboardImage, libjpeg-turbo,
// libwebp, gdk-pixbuf's BMP and TIFF writers), and GIFs and TIFFs by hand;
// and the same files with a header that claims another size.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::testsupport {

using platform::PasteboardImage;

// A picture of `width` × `height` in four quarters: red, green, blue and
// white; with `translucent`, the white quarter is half transparent.
inline PasteboardImage quarters(std::uint32_t width, std::uint32_t height, bool translucent = false) {
  PasteboardImage picture{width, height, Bytes(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const int quarter = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
      static constexpr std::array<std::array<std::uint8_t, 4>, 4> colours = {
          {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
      std::array<std::uint8_t, 4> colour = colours[quarter];
      if (quarter == 3 && translucent) colour[3] = 128;
      std::copy(colour.begin(), colour.end(), picture.rgba.begin() + (std::size_t{y} * width + x) * 4);
    }
  }
  return picture;
}

// The same picture with every pixel opaque, as a format without alpha keeps it.
inline PasteboardImage opaque(PasteboardImage picture) {
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

// Where `got` differs from `expected` by more than `tolerance` in a channel:
// at every pixel, or with `centres` only at the middle of each quarter
// (for lossy formats, which blur the edges). Empty when they agree.
inline std::string pixelDifference(const PasteboardImage& got, const PasteboardImage& expected,
                                   int tolerance = 0, bool centres = false) {
  if (got.width != expected.width || got.height != expected.height || got.rgba.size() != expected.rgba.size())
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
  std::vector<std::array<std::uint32_t, 2>> points;
  if (centres) {
    for (const std::uint32_t y : {expected.height / 4, expected.height * 3 / 4})
      for (const std::uint32_t x : {expected.width / 4, expected.width * 3 / 4}) points.push_back({x, y});
  } else {
    for (std::uint32_t y = 0; y < expected.height; ++y)
      for (std::uint32_t x = 0; x < expected.width; ++x) points.push_back({x, y});
  }
  for (const auto& [x, y] : points) {
    const std::size_t at = (std::size_t{y} * expected.width + x) * 4;
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int{got.rgba[at + c]} - int{expected.rgba[at + c]}) > tolerance) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) +
               ": " + std::to_string(got.rgba[at + c]) + " for " + std::to_string(expected.rgba[at + c]);
      }
    }
  }
  return {};
}

inline Bytes pngOf(const PasteboardImage& picture) {
  return picture.encodePNG().value_or(Bytes{});
}

// 4:4:4 at quality 95; alpha is dropped.
inline Bytes jpegOf(const PasteboardImage& picture) {
  tjhandle handle = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Bytes file;
  if (tjCompress2(handle, picture.rgba.data(), static_cast<int>(picture.width), 0,
                  static_cast<int>(picture.height), TJPF_RGBA, &buffer, &size, TJSAMP_444, 95, 0) == 0) {
    file.assign(buffer, buffer + size);
  }
  tjFree(buffer);
  tjDestroy(handle);
  return file;
}

inline Bytes webpOf(const PasteboardImage& picture, bool lossless) {
  std::uint8_t* buffer = nullptr;
  const int width = static_cast<int>(picture.width);
  const int height = static_cast<int>(picture.height);
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGBA(picture.rgba.data(), width, height, width * 4, &buffer)
               : WebPEncodeRGBA(picture.rgba.data(), width, height, width * 4, 90, &buffer);
  Bytes file(buffer, buffer + size);
  WebPFree(buffer);
  return file;
}

// An animated WebP of `frames` (each of the canvas's size), lossless.
inline Bytes animatedWebpOf(const std::vector<PasteboardImage>& frames) {
  const int width = static_cast<int>(frames.front().width);
  const int height = static_cast<int>(frames.front().height);
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (const auto& frame : frames) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    WebPPictureImportRGBA(&picture, frame.rgba.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return file;
}

// gdk-pixbuf's writer of `type` ("bmp": 24 bits, alpha dropped; "tiff":
// libtiff's, Deflate, with alpha).
inline Bytes pixbufFileOf(const PasteboardImage& picture, const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      picture.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(picture.width),
      static_cast<int>(picture.height), static_cast<int>(picture.width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  Bytes file;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr))
    file.assign(reinterpret_cast<const std::uint8_t*>(buffer),
                reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return file;
}

// A GIF of `frames` (the first one's size; four colours at most, all
// opaque), each shown for a tenth of a second. Written without compression:
// a clear code before every second pixel code keeps the codes 3 bits wide.
inline Bytes gifOf(const std::vector<PasteboardImage>& frames) {
  const auto little16 = [](Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (const auto& frame : frames) {
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
      const std::array<std::uint8_t, 3> colour = {frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]};
      if (std::find(palette.begin(), palette.end(), colour) == palette.end()) palette.push_back(colour);
    }
  }
  palette.resize(4);
  const std::uint32_t width = frames.front().width;
  const std::uint32_t height = frames.front().height;
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  little16(out, width);
  little16(out, height);
  out.insert(out.end(), {0x81, 0, 0});  // a global table of four colours
  for (const auto& colour : palette) out.insert(out.end(), colour.begin(), colour.end());
  for (const auto& frame : frames) {
    out.insert(out.end(), {0x21, 0xf9, 4, 0, 10, 0, 0, 0});  // shown for 10 hundredths
    out.push_back(0x2c);
    little16(out, 0);
    little16(out, 0);
    little16(out, width);
    little16(out, height);
    out.push_back(0);
    out.push_back(2);  // code size: clear code 4, end code 5
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
      if (i / 4 % 2 == 0) codes.push_back(4);
      const std::array<std::uint8_t, 3> colour = {frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]};
      codes.push_back(
          static_cast<std::uint32_t>(std::find(palette.begin(), palette.end(), colour) - palette.begin()));
    }
    codes.push_back(5);
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (const std::uint32_t code : codes) {
      bits |= code << count;
      count += 3;
      for (; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<std::uint8_t>(bits & 0xff));
    }
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    for (std::size_t at = 0; at < packed.size(); at += 255) {
      const std::size_t length = std::min<std::size_t>(255, packed.size() - at);
      out.push_back(static_cast<std::uint8_t>(length));
      out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                 packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
  }
  out.push_back(0x3b);
  return out;
}

// An uncompressed RGBA TIFF written by hand with its directory first, as
// some programs write them (libtiff puts it after the pixels), so that a
// truncated file lacks pixels rather than its directory.
inline Bytes tiffOf(const PasteboardImage& picture) {
  const auto put = [](Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  constexpr std::uint32_t kEntries = 11;
  constexpr std::uint32_t kBitsAt = 8 + 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kPixelsAt = kBitsAt + 8;
  Bytes out = {'I', 'I', 42, 0};
  put(out, 8, 4);
  put(out, kEntries, 2);
  const auto entry = [&](std::uint32_t tag, bool isShort, std::uint32_t count, std::uint32_t value) {
    put(out, tag, 2);
    put(out, isShort ? 3 : 4, 2);
    put(out, count, 4);
    put(out, value, isShort && count == 1 ? 2 : 4);
    if (isShort && count == 1) put(out, 0, 2);
  };
  entry(256, false, 1, picture.width);                                    // ImageWidth
  entry(257, false, 1, picture.height);                                   // ImageLength
  entry(258, true, 4, kBitsAt);                                           // BitsPerSample: 8 each
  entry(259, true, 1, 1);                                                 // Compression: none
  entry(262, true, 1, 2);                                                 // Photometric: RGB
  entry(273, false, 1, kPixelsAt);                                        // StripOffsets
  entry(277, true, 1, 4);                                                 // SamplesPerPixel
  entry(278, false, 1, picture.height);                                   // RowsPerStrip: one strip
  entry(279, false, 1, static_cast<std::uint32_t>(picture.rgba.size()));  // StripByteCounts
  entry(284, true, 1, 1);                                                 // PlanarConfiguration: contiguous
  entry(338, true, 1, 2);                                                 // ExtraSamples: unassociated alpha
  put(out, 0, 4);                                                         // no next directory
  for (int i = 0; i < 4; ++i) put(out, 8, 2);
  out.insert(out.end(), picture.rgba.begin(), picture.rgba.end());
  return out;
}

inline Bytes fileOf(PasteboardImage::Format format, const PasteboardImage& picture) {
  switch (format) {
    case PasteboardImage::Format::png:
      return pngOf(picture);
    case PasteboardImage::Format::jpeg:
      return jpegOf(picture);
    case PasteboardImage::Format::webp:
      return webpOf(picture, true);
    case PasteboardImage::Format::bmp:
      return pixbufFileOf(picture, "bmp");
    case PasteboardImage::Format::gif:
      return gifOf({picture});
    case PasteboardImage::Format::tiff:
      return tiffOf(picture);
  }
  return {};
}

namespace imagefiles {

inline void putBig16(Bytes& file, std::size_t at, std::uint32_t value) {
  file[at] = static_cast<std::uint8_t>(value >> 8);
  file[at + 1] = static_cast<std::uint8_t>(value);
}
inline void putLittle(Bytes& file, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline std::uint32_t little(const Bytes& file, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + i];
  return value;
}
// The CRC of a PNG chunk (ISO 3309), bit by bit.
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
  }
  return ~crc;
}

}  // namespace imagefiles

// `file` (as fileOf() makes it) with a header that claims `width` ×
// `height`; the image data stays as it was.
inline Bytes claimingSize(PasteboardImage::Format format, Bytes file, std::uint32_t width,
                          std::uint32_t height) {
  using namespace imagefiles;
  switch (format) {
    case PasteboardImage::Format::png:
      for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
      }
      {
        const std::uint32_t crc = crc32(file.data() + 12, 17);
        for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
      }
      break;
    case PasteboardImage::Format::jpeg:
      // The frame header: length, precision, height, width.
      for (std::size_t at = 2; at + 9 < file.size();) {
        const std::uint8_t marker = file[at + 1];
        if (marker >= 0xc0 && marker <= 0xc2) {
          putBig16(file, at + 5, height);
          putBig16(file, at + 7, width);
          break;
        }
        at += 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3]);
      }
      break;
    case PasteboardImage::Format::webp: {
      // A lossless bitstream: signature 0x2f, then width - 1 and height - 1
      // in 14 bits each.
      const std::uint32_t fields = little(file, 21, 4);
      putLittle(file, 21, (fields & 0xf0000000u) | ((height - 1) & 0x3fff) << 14 | ((width - 1) & 0x3fff), 4);
      break;
    }
    case PasteboardImage::Format::bmp:
      putLittle(file, 18, width, 4);
      putLittle(file, 22, height, 4);
      break;
    case PasteboardImage::Format::gif:
      // The screen, and the first image after the table of four colours
      // and the first graphic control block.
      putLittle(file, 6, width, 2);
      putLittle(file, 8, height, 2);
      putLittle(file, 13 + 12 + 8 + 5, width, 2);
      putLittle(file, 13 + 12 + 8 + 7, height, 2);
      break;
    case PasteboardImage::Format::tiff: {
      // The first directory's ImageWidth (256) and ImageLength (257).
      const std::uint32_t directory = little(file, 4, 4);
      const std::uint32_t entries = little(file, directory, 2);
      for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        const std::uint32_t tag = little(file, entry, 2);
        const int bytes = little(file, entry + 2, 2) == 3 ? 2 : 4;
        if (tag == 256) putLittle(file, entry + 8, width, bytes);
        if (tag == 257) putLittle(file, entry + 8, height, bytes);
      }
      break;
    }
  }
  return file;
}

}  // namespace velmoria::testsupport
