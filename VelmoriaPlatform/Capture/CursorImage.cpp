/*
 * Fetches the pointer's picture from XFixes and blends it into a captured frame. read copies the
 * picture with its position and hot spot; overlaps and drawInto then both place it at position
 * minus hot spot minus the capture's origin, so they agree on where it lies. Blending happens in
 * the frame's own pixel format: each pixel is loaded as one word, its three channels are mixed one
 * by one, and the word is stored again.
 */
#include "VelmoriaPlatform/Capture/CursorImage.h"

#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <array>

namespace velmoria::platform {

std::optional<CursorImage> CursorImage::read(const XConnection& connection) {
  if (!connection.hasXfixes()) return std::nullopt;
  xcb_connection_t* c = connection.get();
  auto reply = xReply(xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
  if (!reply) return std::nullopt;
  CursorImage image;
  image.x = reply->x;
  image.y = reply->y;
  image.width = reply->width;
  image.height = reply->height;
  image.hotX = reply->xhot;
  image.hotY = reply->yhot;
  image.serial = reply->cursor_serial;
  const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
  const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
  // drawInto indexes pixels by width and height without further checks, so a picture with too few
  // pixels is refused here.
  if (length < 0 || static_cast<std::size_t>(length) < std::size_t{image.width} * image.height)
    return std::nullopt;
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height);
  return image;
}

bool CursorImage::overlaps(std::int32_t originX, std::int32_t originY, std::uint32_t areaWidth,
                           std::uint32_t areaHeight) const {
  // With the pointer at 100, the hot spot at 4 and the capture starting at 50, the picture begins
  // at column 46. 64 bits keep the differences from overflowing.
  const std::int64_t left = std::int64_t{x} - hotX - originX;
  const std::int64_t top = std::int64_t{y} - hotY - originY;
  // Edges are half-open: a picture that ends exactly where the area begins does not overlap it.
  return left < std::int64_t{areaWidth} && left + width > 0 && top < std::int64_t{areaHeight} &&
         top + height > 0;
}

namespace {

// One colour channel of a packed pixel word.
struct Channel {
  // `maximum` is both the channel's largest value and, shifted, its bit mask. The array order is
  // red, green, blue, which drawInto relies on.
  int shift;
  std::uint32_t maximum;
};

// Red, green and blue of each packed format.
bool channelsOf(PixelFormat format, std::array<Channel, 3>& channels) {
  switch (format) {
    case PixelFormat::bgrx:
      channels = {{{16, 0xff}, {8, 0xff}, {0, 0xff}}};
      return true;
    case PixelFormat::xrgb2101010:
      channels = {{{20, 0x3ff}, {10, 0x3ff}, {0, 0x3ff}}};
      return true;
    case PixelFormat::rgb565:
      channels = {{{11, 0x1f}, {5, 0x3f}, {0, 0x1f}}};
      return true;
    case PixelFormat::yuv420p:
      return false;
  }
  return false;
}

// Puts the lowest byte first whatever the host's byte order; store has to mirror this.
std::uint32_t load(const std::uint8_t* pixel, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{pixel[i]} << (8 * i);
  return value;
}

void store(std::uint8_t* pixel, int bytes, std::uint32_t value) {
  for (int i = 0; i < bytes; ++i) pixel[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void CursorImage::drawInto(PixelBuffer& buffer, std::int32_t originX, std::int32_t originY) const {
  std::array<Channel, 3> channels{};
  const auto bytes = packedBytesPerPixel(buffer.format());
  if (!bytes || !channelsOf(buffer.format(), channels)) return;
  const std::int64_t left = std::int64_t{x} - hotX - originX;
  const std::int64_t top = std::int64_t{y} - hotY - originY;
  // Clips in the picture's own coordinates: with left = -3 drawing starts at column 3. A picture
  // wholly outside gives a last index not above the first, and the loops do not run.
  const std::int64_t firstRow = std::max<std::int64_t>(0, -top);
  const std::int64_t lastRow = std::min<std::int64_t>(height, buffer.height() - top);
  const std::int64_t firstColumn = std::max<std::int64_t>(0, -left);
  const std::int64_t lastColumn = std::min<std::int64_t>(width, buffer.width() - left);
  for (std::int64_t row = firstRow; row < lastRow; ++row) {
    std::uint8_t* target = buffer.row(static_cast<int>(top + row));
    for (std::int64_t column = firstColumn; column < lastColumn; ++column) {
      const std::uint32_t argb = pixels[static_cast<std::size_t>(row * width + column)];
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      std::uint8_t* pixel = target + (left + column) * *bytes;
      std::uint32_t value = load(pixel, *bytes);
      // Premultiplied: result = cursor + screen × (1 − alpha), in the
      // channel's own precision; bits of no channel are kept.
      for (int c = 0; c < 3; ++c) {
        const Channel& channel = channels[static_cast<std::size_t>(c)];
        // Takes red, green and blue from bits 16, 8 and 0 for c = 0, 1 and 2.
        const std::uint32_t cursor8 = (argb >> (8 * (2 - c))) & 0xff;
        // Scales to the channel's range, rounding to nearest: 128 in a 5-bit channel gives (128 ×
        // 31 + 127) / 255 = 16.
        const std::uint32_t cursor = (cursor8 * channel.maximum + 127) / 255;
        const std::uint32_t screen = (value >> channel.shift) & channel.maximum;
        // With that 16, alpha 128 and a screen value of 31, the screen adds (31 × 127 + 127) / 255
        // = 15, so white under half-opaque white stays 31. The limit keeps a colour larger than
        // its alpha from spilling into the neighbouring channel.
        const std::uint32_t blended =
            std::min(channel.maximum, cursor + (screen * (255 - alpha) + 127) / 255);
        value = (value & ~(channel.maximum << channel.shift)) | (blended << channel.shift);
      }
      store(pixel, *bytes, value);
    }
  }
}

}  // namespace velmoria::platform
