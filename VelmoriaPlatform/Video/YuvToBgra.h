#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

struct SwsContext;

namespace velmoria::platform {

// Converts decoded YUV 4:2:0 pictures to 8-bit BGRA (blue in the lowest
// byte, opaque) with libswscale, by the matrix and range each picture
// declares (BT.601 when it declares none). Keeps its scaler between pictures
// of one size and layout. One thread at a time.
class YuvToBgra {
 public:
  YuvToBgra() = default;
  ~YuvToBgra();
  YuvToBgra(const YuvToBgra&) = delete;
  YuvToBgra& operator=(const YuvToBgra&) = delete;

  // Writes the picture into `pixels`, rows `stride` bytes apart (at least
  // width × 4), top row first. Throws VideoError("convert", status) for an
  // empty picture or a scaler that cannot be made.
  // Nothing past the last row's width × 4 bytes is written.
  void convert(const DecodedPicture& picture, std::uint8_t* pixels, int stride);

  // The picture as packed BGRA rows (width × 4 bytes each).
  Bytes convert(const DecodedPicture& picture);

 private:
  // Rows of a picture: `count` of them from `first` (even).
  struct RowSpan {
    int first = 0;
    int count = 0;
  };

  // Converts the rows of `span` into `target`.
  static void convertRows(SwsContext*& scaler, const DecodedPicture& picture, RowSpan span,
                          std::uint8_t* target, int stride);

  // Owned; sws_getCachedContext frees them when it makes new ones.
  SwsContext* scaler_ = nullptr;         // rows written in place
  SwsContext* scratchScaler_ = nullptr;  // rows written through scratchRows_
  Bytes scratchRows_;
};

}  // namespace velmoria::platform
