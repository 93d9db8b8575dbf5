#include "VelmoriaPlatform/Capture/CursorImage.h"

#include "VelmoriaPlatform/Capture/XReply.h"

#include <xcb/xfixes.h>

#include <algorithm>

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
  if (length < 0 || static_cast<std::size_t>(length) < std::size_t{image.width} * image.height)
    return std::nullopt;
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height);
  return image;
}

bool CursorImage::overlaps(std::int32_t originX, std::int32_t originY, std::uint32_t areaWidth,
                           std::uint32_t areaHeight) const {
  const std::int64_t left = std::int64_t{x} - hotX - originX;
  const std::int64_t top = std::int64_t{y} - hotY - originY;
  return left < std::int64_t{areaWidth} && left + width > 0 && top < std::int64_t{areaHeight} &&
         top + height > 0;
}

void CursorImage::drawInto(PixelBuffer& buffer, std::int32_t originX, std::int32_t originY) const {
  const std::int64_t left = std::int64_t{x} - hotX - originX;
  const std::int64_t top = std::int64_t{y} - hotY - originY;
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
      std::uint8_t* pixel = target + (left + column) * PixelBuffer::bytesPerPixel;
      // Premultiplied: result = cursor + screen × (1 − alpha).
      for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t cursor = (argb >> (8 * channel)) & 0xff;
        const std::uint32_t blended = cursor + (pixel[channel] * (255 - alpha) + 127) / 255;
        pixel[channel] = static_cast<std::uint8_t>(std::min<std::uint32_t>(blended, 255));
      }
    }
  }
}

}  // namespace velmoria::platform
