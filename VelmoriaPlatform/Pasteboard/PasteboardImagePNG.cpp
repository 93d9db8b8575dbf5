/*
 * Reads and writes PNG through libpng's simplified png_image interface. Reading goes in two
 * stages, header then pixels, so that an oversized picture is turned away before its buffer is
 * allocated. Writing drops an alpha channel that carries nothing, then encodes into memory.
 */
#include <png.h>

#include <memory>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

// Frees what libpng holds for `image`, whichever way a read ends.
struct ImageRelease {
  void operator()(png_image* image) const { png_image_free(image); }
};

}  // namespace

PasteboardImage::Reading readPNG(ByteView data, std::uint64_t maxPixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const std::unique_ptr<png_image, ImageRelease> release(&image);
  // Reads the signature and the header chunk only.
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return {};
  PasteboardImage::Reading reading{pictureSize(image.width, image.height), std::nullopt};
  if (!pictureFits(*reading.size, maxPixels)) return reading;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so RGBA must be set before the buffer is sized.
  PasteboardImage picture{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
  // Fails on damaged or missing image data.
  if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
    reading.picture = std::move(picture);
  return reading;
}

std::optional<Bytes> PasteboardImage::encodePNG() const {
  // libpng is given no buffer length when writing, so a mismatched `rgba` must be stopped here.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return std::nullopt;
  bool opaque = true;
  // Looks at alpha bytes only and ends at the first that is not 255.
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
  // With no buffer, this call only works out the size needed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) || size == 0)
    return std::nullopt;
  Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr)) return std::nullopt;
  // The second call stores the number of bytes written in `size`.
  png.resize(size);
  return png;
}

}  // namespace velmoria::platform
