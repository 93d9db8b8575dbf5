#pragma once

#include <optional>
#include <string_view>

namespace velmoria::platform {

// How the pixels of a PixelBuffer are laid out.
//
// The first three are what an X server hands out for a grab (ZPixmap, least
// significant byte first, each row padded to 4 bytes); the last is what a
// capture delivers and an encoder reads.
enum class PixelFormat {
  // 32 bits per pixel, bytes blue, green, red, padding: depths 24 and 32
  // (FFmpeg's AV_PIX_FMT_BGR0).
  bgrx,
  // 32-bit little-endian words, red, green, blue 10 bits each from bit 20
  // down, 2 bits padding: depth 30 (AV_PIX_FMT_X2RGB10LE).
  xrgb2101010,
  // 16-bit little-endian words, red 5, green 6, blue 5 bits from the top:
  // depth 16 (AV_PIX_FMT_RGB565LE).
  rgb565,
  // 8-bit 4:2:0 in three planes (Y, then U and V at half width and height,
  // rounded up): BT.709 coefficients, limited range (Y 16-235, U and V
  // 16-240), each chroma sample sited with the left luma sample of its pair
  // of columns and between its two rows (HEVC's chroma location 0, which the
  // encoder states in the stream). AV_PIX_FMT_YUV420P.
  yuv420p,
};

std::string_view pixelFormatName(PixelFormat format);

// Bytes per pixel of a packed format; none for a planar one.
std::optional<int> packedBytesPerPixel(PixelFormat format);

}  // namespace velmoria::platform
