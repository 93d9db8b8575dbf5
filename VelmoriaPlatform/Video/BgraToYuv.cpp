/*
 * Turns BGRA pictures into YUV frames with one libswscale scaler that is kept from call to call.
 * makeFrame() allocates a frame of the target size and tags it BT.709 limited range; convert()
 * fills such a frame. The tags only describe the pixels, so the matrix and range that convert()
 * sets must agree with them.
 */
#include "VelmoriaPlatform/Video/BgraToYuv.h"

#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace velmoria::platform {

BgraToYuv::BgraToYuv(int width, int height, AVPixelFormat format)
    : width_(width), height_(height), format_(format) {}

BgraToYuv::~BgraToYuv() {
  sws_freeContext(scaler_);
}

av::Frame BgraToYuv::makeFrame() const {
  av::Frame frame(av_frame_alloc());
  if (!frame) throw VideoError("prepare", AVERROR(ENOMEM));
  frame->format = format_;
  frame->width = width_;
  frame->height = height_;
  frame->color_primaries = AVCOL_PRI_BT709;
  frame->color_trc = AVCOL_TRC_BT709;
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  // Format and size must be set before this call, which works out the planes from them.
  if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0) throw VideoError("prepare", status);
  return frame;
}

void BgraToYuv::convert(const BgraImage& image, AVFrame* frame) {
  // Four bytes per pixel: a picture 1920 wide needs a stride of at least 7680. A negative stride
  // fails here too.
  if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width * 4) {
    throw VideoError("encode", AVERROR(EINVAL));
  }
  SwsContext* next = sws_getCachedContext(scaler_, image.width, image.height, AV_PIX_FMT_BGRA, width_,
                                          height_, format_, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // A new source size means a new scaler (possibly at the old address), which needs its colour set again.
  const bool fresh = !scaler_ || image.width != sourceWidth_ || image.height != sourceHeight_;
  // Stored before the null check: the call above has already freed a scaler it did not reuse, so
  // keeping the old pointer would free it twice.
  scaler_ = next;
  if (!scaler_) throw VideoError("encode", AVERROR(EINVAL));
  sourceWidth_ = image.width;
  sourceHeight_ = image.height;
  if (fresh) {
    // Full-range RGB in, BT.709 limited-range YUV out: what the stream's VUI says.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }
  const std::uint8_t* source[4] = {image.pixels, nullptr, nullptr, nullptr};
  const int sourceStride[4] = {image.stride, 0, 0, 0};
  sws_scale(scaler_, source, sourceStride, 0, image.height, frame->data, frame->linesize);
}

}  // namespace velmoria::platform
