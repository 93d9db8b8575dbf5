#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "VelmoriaPlatform/Pasteboard/PasteboardImageBMP.h"

namespace velmoria::platform {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isPng(ByteView data) {
  return data.size() >= sizeof kPngSignature &&
         std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<PasteboardImage> decodePng(ByteView data, std::uint64_t maxPixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || std::uint64_t{image.width} * image.height > maxPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  PasteboardImage decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return decoded;
}

}  // namespace

std::optional<PasteboardImage::Size> PasteboardImage::probe(ByteView data) {
  if (isPng(data)) {
    // The header chunk comes first; its width and height open its data.
    if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return Size{};
    const auto positive = [](std::uint32_t value) { return value > 0 && value <= INT32_MAX ? value : 0; };
    return Size{positive(bigEndian32(data.data() + 16)), positive(bigEndian32(data.data() + 20))};
  }
  return probeBMP(data);
}

std::optional<PasteboardImage> PasteboardImage::decode(ByteView data, std::uint64_t maxPixels) {
  if (isPng(data)) return decodePng(data, maxPixels);
  return decodeBMP(data, maxPixels);
}

std::optional<Bytes> PasteboardImage::encodePNG() const {
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return std::nullopt;
  bool opaque = true;
  for (std::size_t i = 3; i < rgba.size() && opaque; i += 4) opaque = rgba[i] == 0xff;

  Bytes rgb;
  const void* pixels = rgba.data();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  if (opaque) {
    rgb.reserve(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    pixels = rgb.data();
    image.format = PNG_FORMAT_RGB;
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) || size == 0)
    return std::nullopt;
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) return std::nullopt;
  png.resize(size);
  return png;
}

}  // namespace velmoria::platform
