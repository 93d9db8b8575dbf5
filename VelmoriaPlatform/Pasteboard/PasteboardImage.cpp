#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>

#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

bool startsWith(ByteView data, std::string_view prefix, std::size_t at = 0) {
  return data.size() >= at + prefix.size() &&
         std::memcmp(data.data() + at, prefix.data(), prefix.size()) == 0;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

PasteboardImage::Size pictureSize(std::int64_t width, std::int64_t height) {
  return {width > 0 ? width : 0, height > 0 ? height : 0};
}

bool pictureFits(const PasteboardImage::Size& size, std::uint64_t maxPixels) {
  if (size.width < 1 || size.height < 1) return false;
  return static_cast<std::uint64_t>(size.width) <= maxPixels / static_cast<std::uint64_t>(size.height);
}

std::optional<PasteboardImage::Format> PasteboardImage::formatOf(ByteView data) {
  using namespace std::string_view_literals;
  if (startsWith(data, "\x89PNG\r\n\x1a\n"sv)) return Format::png;
  if (startsWith(data, "\xff\xd8\xff"sv)) return Format::jpeg;
  if (startsWith(data, "RIFF"sv) && startsWith(data, "WEBP"sv, 8)) return Format::webp;
  if (startsWith(data, "BM"sv)) return Format::bmp;
  if (startsWith(data, "GIF87a"sv) || startsWith(data, "GIF89a"sv)) return Format::gif;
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

const std::vector<std::string>& PasteboardImage::readOrder() {
  static const std::vector<std::string> order = {"image/png",      "image/tiff", "image/bmp",  "image/x-bmp",
                                                 "image/x-ms-bmp", "image/webp", "image/jpeg", "image/gif"};
  return order;
}

std::vector<std::string> PasteboardImage::imageTypesInReadOrder(const std::vector<std::string>& types) {
  const auto& order = readOrder();
  const auto rank = [&](const std::string& type) {
    return std::find(order.begin(), order.end(), lowerCase(type)) - order.begin();
  };
  std::vector<std::string> images;
  std::copy_if(types.begin(), types.end(), std::back_inserter(images), [](const std::string& type) {
    return type.size() > 6 && lowerCase(type.substr(0, 6)) == "image/";
  });
  // Unknown types share the last rank, so they keep the owner's order.
  std::stable_sort(images.begin(), images.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return images;
}

}  // namespace velmoria::platform
