#pragma once

#include <cstdint>

#include "VelmoriaPlatform/Video/DecodedPicture.h"

struct SwsContext;

namespace velmoria {

// Converts decoded YUV 4:2:0 pictures to 8-bit BGRA (blue in the lowest
// byte, opaque) for the screen, by the matrix and range each picture
// declares, as YuvToBgra does; a large picture is converted in horizontal
// slices on libswscale's own threads, which read the chroma rows around each
// slice so that the result is the same as one pass. Keeps its scaler between
// pictures of one kind. One caller at a time.
class MirrorSliceConverter {
 public:
  // Pictures of at least this many pixels are cut into slices.
  static constexpr std::int64_t slicedFromPixels = std::int64_t{1280} * 720;
  // libswscale's vector code converts rows in blocks of pixels and may write
  // up to a block past the end of the last row: the target needs this many
  // bytes of room behind it.
  static constexpr int rowSlack = 256;

  // `threads`: how many slices a large picture is cut into; 0 picks by the
  // number of cores, at most 4.
  explicit MirrorSliceConverter(int threads = 0);
  ~MirrorSliceConverter();
  MirrorSliceConverter(const MirrorSliceConverter&) = delete;
  MirrorSliceConverter& operator=(const MirrorSliceConverter&) = delete;

  // Writes the picture into `pixels`, rows `stride` bytes apart, top row
  // first, with rowSlack bytes of room behind the last row. The vector code
  // drops a row's last block of 8 pixels when the stride cannot hold it, so
  // rows must be rowStride(width) bytes apart for every pixel to be written;
  // a shorter stride (at least width × 4) is taken but may leave the last
  // width % 8 pixels of each row unwritten. Throws VideoError("convert", status) for an empty picture or a
  // scaler that cannot be made or run.
  void convert(const platform::DecodedPicture& picture, std::uint8_t* pixels, int stride);

  // Room for a row of `width` pixels and the vector code's whole blocks.
  static int rowStride(int width) { return ((width + 15) / 16) * 16 * 4; }

  int threads() const { return threads_; }

 private:
  struct Kind {
    int width = 0;
    int height = 0;
    platform::PictureLayout layout = platform::PictureLayout::planar;
    int matrix = 0;
    bool fullRange = false;
    int threads = 1;
    bool operator==(const Kind&) const = default;
  };
  void prepare(const Kind& kind);

  int threads_;
  Kind kind_;
  SwsContext* scaler_ = nullptr;
};

}  // namespace velmoria
