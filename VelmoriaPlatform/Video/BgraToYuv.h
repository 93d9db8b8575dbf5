#pragma once

#include "VelmoriaPlatform/Video/AvHandles.h"
#include "VelmoriaPlatform/Video/BgraImage.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace velmoria::platform {

// Converts BGRA pictures into frames of one YUV 4:2:0 format and size with
// BT.709 coefficients and limited range, scaling when a picture's size
// differs from the target. Keeps its scaler between pictures of one size.
class BgraToYuv {
 public:
  BgraToYuv(int width, int height, AVPixelFormat format);
  ~BgraToYuv();
  BgraToYuv(const BgraToYuv&) = delete;
  BgraToYuv& operator=(const BgraToYuv&) = delete;

  // A new frame of the target format and size, its buffers allocated.
  // Throws VideoError("prepare", status) when they cannot be.
  av::Frame makeFrame() const;

  // Writes `image` into `frame` (made by makeFrame, writable). Throws
  // VideoError("encode", status) for an empty image or a scaler that cannot
  // be made.
  void convert(const BgraImage& image, AVFrame* frame);

 private:
  int width_;
  int height_;
  AVPixelFormat format_;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  SwsContext* scaler_ = nullptr;  // owned; sws_getCachedContext frees it when it makes a new one
};

}  // namespace velmoria::platform
