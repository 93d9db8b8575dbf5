/*
 * Converts a picture's YUV planes to BGRA at the same size, in memory that the caller owns on both
 * sides. convert() checks its input, has prepare() build or reuse the scaler for that kind of
 * picture, then wraps source and target in borrowed frames and runs libswscale over them. The
 * scaler and the kind it was built for are kept between calls, and failures leave as VideoError.
 */
#include "VelmoriaMirrorViewer/Qt/MirrorSliceConverter.h"

#include <algorithm>
#include <thread>

#include "VelmoriaPlatform/Video/SwsColourSpace.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria {

namespace {

using platform::VideoError;

void noRelease(void*, std::uint8_t*) {}

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame over memory someone else keeps alive, so that libswscale neither
// copies nor frees it.
Frame borrowedFrame(AVPixelFormat format, int width, int height, const std::uint8_t* bytes,
                    std::size_t size) {
  Frame frame(av_frame_alloc());
  if (!frame) throw VideoError("convert", AVERROR(ENOMEM));
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // The no-op release lets the frame be freed without touching the memory. Without a buffer
  // reference, libswscale would copy the source and allocate a target of its own.
  frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(bytes), size, noRelease, nullptr, 0);
  if (!frame->buf[0]) throw VideoError("convert", AVERROR(ENOMEM));
  return frame;
}

}  // namespace

// hardware_concurrency() may return 0, which the clamp raises to 1; 6 cores give 3 threads, 16
// give 4.
MirrorSliceConverter::MirrorSliceConverter(int threads)
    : threads_(threads > 0 ? threads
                           : static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u))) {}

MirrorSliceConverter::~MirrorSliceConverter() {
  sws_freeContext(scaler_);
}

void MirrorSliceConverter::prepare(const Kind& kind) {
  if (scaler_ && kind == kind_) return;
  sws_freeContext(scaler_);
  // Cleared before anything below can throw, so that neither the next call nor the destructor
  // meets the freed scaler.
  scaler_ = nullptr;
  SwsContext* scaler = sws_alloc_context();
  if (!scaler) throw VideoError("convert", AVERROR(ENOMEM));
  const AVPixelFormat source =
      kind.layout == platform::PictureLayout::biPlanar ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  int status = 0;
  // After a first failure the remaining options are skipped, so the status thrown is that of the
  // option that failed.
  const auto set = [&](const char* name, std::int64_t value) {
    if (status >= 0) status = av_opt_set_int(scaler, name, value, 0);
  };
  set("srcw", kind.width);
  set("srch", kind.height);
  set("src_format", source);
  set("dstw", kind.width);
  set("dsth", kind.height);
  set("dst_format", AV_PIX_FMT_BGRA);
  set("sws_flags", SWS_BILINEAR);
  set("threads", kind.threads);
  if (status >= 0) status = sws_init_context(scaler, nullptr, nullptr);
  if (status < 0) {
    sws_freeContext(scaler);
    throw VideoError("convert", status);
  }
  const int* coefficients = sws_getCoefficients(platform::swsColourSpace(kind.matrix));
  // Source and target share the matrix; the target is full range. Brightness 0 and 1 << 16 (1.0 in
  // 16.16 fixed point) for contrast and saturation leave the colours unadjusted.
  sws_setColorspaceDetails(scaler, coefficients, kind.fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16,
                           1 << 16);
  scaler_ = scaler;
  kind_ = kind;
}

void MirrorSliceConverter::convert(const platform::DecodedPicture& picture, std::uint8_t* pixels,
                                   int stride) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.planes[0] || !picture.planes[1] ||
      (picture.layout == platform::PictureLayout::planar && !picture.planes[2]) || !pixels ||
      stride < picture.width * 4) {
    throw VideoError("convert", AVERROR(EINVAL));
  }
  // Widened before multiplying so that large sizes cannot overflow int. 1280 × 720 gives 921600
  // and is sliced; 1279 × 720 gives 920880 and runs on one thread.
  const std::int64_t area = static_cast<std::int64_t>(picture.width) * picture.height;
  prepare({picture.width, picture.height, picture.layout, picture.matrixCoefficients, picture.fullRange,
           area >= slicedFromPixels ? threads_ : 1});

  const AVPixelFormat format =
      picture.layout == platform::PictureLayout::biPlanar ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
  // The planes stay alive through `picture.storage` for the whole call.
  Frame source = borrowedFrame(format, picture.width, picture.height, picture.planes[0],
                               static_cast<std::size_t>(picture.strides[0]) * picture.height);
  // borrowedFrame() sets no plane pointers or line sizes, so they are filled in here, two planes
  // for NV12 or three for YUV420P.
  for (int plane = 0; plane < picture.planeCount(); ++plane) {
    source->data[plane] = const_cast<std::uint8_t*>(picture.planes[plane]);
    source->linesize[plane] = picture.strides[plane];
  }
  Frame target = borrowedFrame(AV_PIX_FMT_BGRA, picture.width, picture.height, pixels,
                               static_cast<std::size_t>(stride) * picture.height + rowSlack);
  target->data[0] = pixels;
  target->linesize[0] = stride;

  const int status = sws_scale_frame(scaler_, target.get(), source.get());
  if (status < 0) throw VideoError("convert", status);
}

}  // namespace velmoria
