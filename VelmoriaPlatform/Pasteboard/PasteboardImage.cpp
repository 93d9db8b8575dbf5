/*
 * Picks a reader by a file's leading bytes and hands it the data along with the pixel bound. The
 * size helpers here are shared with the readers, which call pictureSize() on the header's numbers
 * and pictureFits() before they allocate a picture.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

#include <cstring>
#include <string_view>

#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

bool startsWith(ByteView data, std::string_view prefix, std::size_t at = 0) {
  return data.size() >= at + prefix.size() &&
         std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

PasteboardImage::Size pictureSize(std::int64_t width, std::int64_t height) {
  return {width > 0 ? width : 0, height > 0 ? height : 0};
}

bool pictureFits(const PasteboardImage::Size& size, std::uint64_t maxPixels) {
  if (size.width < 1 || size.height < 1) return false;
  // Dividing the bound avoids a product that could overflow. With 16,777,216 pixels allowed and a
  // height of 4,096 the quotient is 4,096, so a width of 4,097 is refused.
  return static_cast<std::uint64_t>(size.width) <= maxPixels / static_cast<std::uint64_t>(size.height);
}

std::optional<PasteboardImage::Format> PasteboardImage::formatOf(ByteView data) {
  using namespace std::string_view_literals;
  if (startsWith(data, "\x89PNG\r\n\x1a\n"sv)) return Format::png;
  if (startsWith(data, "\xff\xd8\xff"sv)) return Format::jpeg;
  // RIFF is a container shared with other formats such as WAV, so the form type at byte 8 must
  // match too.
  if (startsWith(data, "RIFF"sv) && startsWith(data, "WEBP"sv, 8)) return Format::webp;
  if (startsWith(data, "BM"sv)) return Format::bmp;
  if (startsWith(data, "GIF87a"sv) || startsWith(data, "GIF89a"sv)) return Format::gif;
  // The sv suffix keeps the zero byte in the compared length.
  if (startsWith(data, "II*\0"sv) || startsWith(data, "MM\0*"sv)) return Format::tiff;
  return std::nullopt;
}

PasteboardImage::Reading PasteboardImage::read(ByteView data, std::uint64_t maxPixels) {
  const auto format = formatOf(data);
  if (!format) return {};
  switch (*format) {
    case Format::png:
      return readPNG(data, maxPixels);
    case Format::jpeg:
      return readJPEG(data, maxPixels);
    case Format::webp:
      return readWebP(data, maxPixels);
    case Format::tiff:
      return readTIFF(data, maxPixels);
    case Format::bmp:
    case Format::gif:
      return readWithPixbuf(data, *format, maxPixels);
  }
  return {};
}

std::optional<PasteboardImage> PasteboardImage::decode(ByteView data, std::uint64_t maxPixels) {
  return read(data, maxPixels).picture;
}

}  // namespace velmoria::platform
