/*
 * Computes how a picture's planes lie in one block of memory and builds buffers on that layout.
 * layout() is the single source of sizes and offsets: create() uses it to size the heap memory,
 * and the constructor runs it again to fill the buffer's own copy, so both agree for the same
 * arguments.
 */
#include "VelmoriaPlatform/Capture/PixelBuffer.h"

#include "VelmoriaPlatform/Capture/PixelBufferPool.h"

namespace velmoria::platform {

namespace {

constexpr std::size_t planeAlignment = 64;
constexpr std::size_t maxBytes = std::size_t{1} << 40;  // far above any picture, far below overflow

// Rounds up to the next multiple: 6 with 4 gives 8, and 128 with 64 stays 128. `multiple` must not
// be zero.
std::size_t roundUp(std::size_t value, std::size_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

}  // namespace

std::string_view pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgrx:
      return "bgrx";
    case PixelFormat::xrgb2101010:
      return "xrgb2101010";
    case PixelFormat::rgb565:
      return "rgb565";
    case PixelFormat::yuv420p:
      return "yuv420p";
  }
  return "unknown";
}

std::optional<int> packedBytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgrx:
    case PixelFormat::xrgb2101010:
      return 4;
    case PixelFormat::rgb565:
      return 2;
    case PixelFormat::yuv420p:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PixelBuffer::Layout> PixelBuffer::layout(PixelFormat format, int width, int height) {
  // The X protocol's limit on a side, and far below any size overflow.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return std::nullopt;
  Layout result;
  if (const auto bytes = packedBytesPerPixel(format)) {
    result.planes = 1;
    // Only rgb565 ever gains padding: a row of 3 pixels is 6 bytes, stored as 8. Four-byte pixels
    // already fit.
    result.strides[0] = roundUp(static_cast<std::size_t>(width) * static_cast<std::size_t>(*bytes), 4);
    result.widths[0] = width;
    result.heights[0] = height;
    result.byteCount = result.strides[0] * static_cast<std::size_t>(height);
  } else {
    result.planes = 3;
    std::size_t offset = 0;
    for (std::size_t plane = 0; plane < 3; ++plane) {
      // Chroma sides round up so an odd last column or row keeps its sample: 5 wide gives 3.
      const int planeWidth = plane == 0 ? width : (width + 1) / 2;
      const int planeHeight = plane == 0 ? height : (height + 1) / 2;
      result.offsets[plane] = offset;
      result.strides[plane] = roundUp(static_cast<std::size_t>(planeWidth), planeAlignment);
      result.widths[plane] = planeWidth;
      result.heights[plane] = planeHeight;
      // Every stride is a multiple of 64, so every offset is too. At 100x50, Y takes 128 x 50 =
      // 6400 bytes and each chroma plane 64 x 25 = 1600: offsets 0, 6400 and 8000, and 9664 bytes
      // with the spare 64.
      offset += result.strides[plane] * static_cast<std::size_t>(planeHeight);
    }
    result.byteCount = offset + planeAlignment;
  }
  if (result.byteCount > maxBytes) return std::nullopt;
  return result;
}

// A size layout() refuses doesn't fail here: it leaves a buffer with zero planes and byte count,
// though width and height keep the given values. create() checks beforehand.
PixelBuffer::PixelBuffer(PixelFormat format, int width, int height, std::unique_ptr<PixelMemory> memory)
    : format_(format),
      width_(width),
      height_(height),
      layout_(layout(format, width, height).value_or(Layout{})),
      memory_(std::move(memory)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height) {
  const auto shape = layout(format, width, height);
  if (!shape) return nullptr;
  auto memory = PixelBufferPool::heapMemory(shape->byteCount);
  if (!memory) return nullptr;
  return std::make_shared<PixelBuffer>(format, width, height, std::move(memory));
}

}  // namespace velmoria::platform
