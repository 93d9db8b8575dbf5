#include "VelmoriaPlatform/Video/YuvToBgra.h"

#include <algorithm>
#include <cstring>

#include "VelmoriaPlatform/Video/SwsColourSpace.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria::platform {

namespace {

// libswscale's vector code converts rows in blocks of pixels and may write
// up to a block past the end of a row; rows written into a scratch buffer
// get this much room behind them.
constexpr int rowSlack = 256;

// Its planar converter rounds each row up to whole blocks of this many
// pixels; where the rounded row is longer than the row stride it leaves the
// last block out, and with it the last width % 8 pixels of every row.
constexpr int blockPixels = 8;

}  // namespace

YuvToBgra::~YuvToBgra() {
  sws_freeContext(scaler_);
  sws_freeContext(scratchScaler_);
}

void YuvToBgra::convert(const DecodedPicture& picture, std::uint8_t* pixels, int stride) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.planes[0] || !picture.planes[1] || !pixels ||
      stride < picture.width * 4) {
    throw VideoError("convert", AVERROR(EINVAL));
  }
  // The rows a block overrun would spill from go through the scratch buffer:
  // enough of the last rows to take the overrun of the rows before them,
  // which are written in place and afterwards. The split falls on a row
  // pair, which shares its chroma row. Rows too short for whole blocks all
  // go through the scratch buffer.
  const int rowBytes = picture.width * 4;
  const bool wholeBlocksFit = stride / 4 >= (picture.width + blockPixels - 1) / blockPixels * blockPixels;
  int tail = picture.height;
  if (wholeBlocksFit) {
    tail = std::min(picture.height, (rowSlack + stride - 1) / stride);
    if ((picture.height - tail) % 2 != 0) ++tail;
  }
  const int head = picture.height - tail;
  if (head > 0) convertRows(scaler_, picture, {.first = 0, .count = head}, pixels, stride);

  const int scratchStride = rowBytes + rowSlack;
  scratchRows_.resize(static_cast<std::size_t>(scratchStride) * tail);
  convertRows(scratchScaler_, picture, {.first = head, .count = tail}, scratchRows_.data(), scratchStride);
  for (int row = 0; row < tail; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(head + row) * stride,
                scratchRows_.data() + static_cast<std::size_t>(row) * scratchStride, rowBytes);
  }
}

Bytes YuvToBgra::convert(const DecodedPicture& picture) {
  Bytes pixels(static_cast<std::size_t>(std::max(picture.width, 0)) * 4 *
               static_cast<std::size_t>(std::max(picture.height, 0)));
  convert(picture, pixels.data(), picture.width * 4);
  return pixels;
}

void YuvToBgra::convertRows(SwsContext*& scaler, const DecodedPicture& picture, RowSpan span,
                            std::uint8_t* target, int stride) {
  const int firstRow = span.first;
  const int rows = span.count;
  const AVPixelFormat source =
      picture.layout == PictureLayout::biPlanar ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  scaler = sws_getCachedContext(scaler, picture.width, rows, source, picture.width, rows, AV_PIX_FMT_BGRA,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) throw VideoError("convert", AVERROR(EINVAL));
  const int* coefficients = sws_getCoefficients(swsColourSpace(picture.matrixCoefficients));
  sws_setColorspaceDetails(scaler, coefficients, picture.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);

  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  for (int plane = 0; plane < picture.planeCount(); ++plane) {
    const int planeRow = plane == 0 ? firstRow : firstRow / 2;
    planes[plane] = picture.planes[plane] + static_cast<std::ptrdiff_t>(planeRow) * picture.strides[plane];
    strides[plane] = picture.strides[plane];
  }
  std::uint8_t* const targets[4] = {target, nullptr, nullptr, nullptr};
  const int targetStrides[4] = {stride, 0, 0, 0};
  sws_scale(scaler, planes, strides, 0, rows, targets, targetStrides);
}

}  // namespace velmoria::platform
