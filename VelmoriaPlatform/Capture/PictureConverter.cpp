/*
 * Converts packed pictures to yuv420p frames of a fixed size with libswscale. convert() first has
 * prepare() supply a context that fits the source, then takes an output frame from the pool, wraps
 * both buffers as AVFrames without copying, and runs the scaler. The context is kept between calls
 * and rebuilt only when the source's format or size changes, so a steady stream pays for the setup
 * once. That cached state is unguarded, which is why calls must not overlap.
 */
#include "VelmoriaPlatform/Capture/PictureConverter.h"

#include <algorithm>

#include "VelmoriaPlatform/Support/Log.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace velmoria::platform {

namespace {

const Logger& logger() {
  static const Logger instance("capture");
  return instance;
}

// wrap() and prepare() dereference the result unchecked, so a new PixelFormat needs a case here
// before it reaches them.
std::optional<AVPixelFormat> avFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::bgrx:
      return AV_PIX_FMT_BGR0;
    case PixelFormat::xrgb2101010:
      return AV_PIX_FMT_X2RGB10LE;
    case PixelFormat::rgb565:
      return AV_PIX_FMT_RGB565LE;
    case PixelFormat::yuv420p:
      return AV_PIX_FMT_YUV420P;
  }
  return std::nullopt;
}

// av_frame_free wants the address of the pointer and nulls it; here that is the parameter's copy.
// It also drops the frame's buffer references, which ends in keepMemory.
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

void keepMemory(void*, std::uint8_t*) {}

// A frame over the buffer's own memory. libswscale takes references to its
// frames, which would copy memory it does not see as reference-counted; this
// reference frees nothing, and the buffer outlives the conversion.
Frame wrap(const PixelBuffer& buffer) {
  Frame frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = *avFormat(buffer.format());
  frame->width = buffer.width();
  frame->height = buffer.height();
  auto* bytes = const_cast<std::uint8_t*>(buffer.data());
  // One reference spans the whole allocation, and the plane pointers set below all point into it.
  frame->buf[0] = av_buffer_create(bytes, buffer.byteCount(), keepMemory, nullptr, 0);
  if (!frame->buf[0]) return nullptr;
  for (int plane = 0; plane < buffer.planeCount(); ++plane) {
    frame->data[plane] = const_cast<std::uint8_t*>(buffer.plane(plane));
    frame->linesize[plane] = static_cast<int>(buffer.stride(plane));
  }
  return frame;
}

int threadsFor(int width, int height) {
  // About half a million pixels per slice thread: small frames are not worth
  // the hand-over.
  const long pixels = static_cast<long>(width) * height;
  // The division rounds down before clamping: 640x480 gives 0, raised to 1; 1600x900 gives 2;
  // 1920x1080 gives 4.
  return static_cast<int>(std::clamp(pixels / 500'000L, 1L, 4L));
}

}  // namespace

PictureConverter::PictureConverter(int width, int height, std::size_t keepFree, int threads)
    : pool_(PixelBufferPool::create(PixelFormat::yuv420p, width, height, keepFree)),
      threads_(threads > 0 ? threads : threadsFor(width, height)) {}

PictureConverter::~PictureConverter() {
  sws_freeContext(context_);
}

// Makes context_ match the source, and returns false when it can't. Only the source is compared,
// since the output size and format are fixed by the pool.
bool PictureConverter::prepare(const PixelBuffer& source) {
  if (context_ && sourceFormat_ == source.format() && sourceWidth_ == source.width() &&
      sourceHeight_ == source.height()) {
    return true;
  }
  // The old context and its key go first, so a failure below leaves nothing cached and the next
  // call builds afresh.
  sws_freeContext(context_);
  context_ = nullptr;
  sourceFormat_.reset();
  SwsContext* context = sws_alloc_context();
  if (!context) return false;
  // Both sides must be at least the output's: for a 1280x720 output, 1920x1080 uses the area
  // filter, but 1000x2000 the bilinear one. Equal sizes count as shrinking.
  const bool shrinking = source.width() >= pool_->width() && source.height() >= pool_->height();
  av_opt_set_int(context, "srcw", source.width(), 0);
  av_opt_set_int(context, "srch", source.height(), 0);
  av_opt_set_pixel_fmt(context, "src_format", *avFormat(source.format()), 0);
  av_opt_set_int(context, "dstw", pool_->width(), 0);
  av_opt_set_int(context, "dsth", pool_->height(), 0);
  av_opt_set_pixel_fmt(context, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(context, "sws_flags", shrinking ? SWS_AREA : SWS_BILINEAR, 0);
  // Like the other options, this must be set before sws_init_context, which creates the slice
  // contexts from it.
  av_opt_set_int(context, "threads", threads_, 0);
  // Chroma of each pair of columns sited with the left one, between its two
  // rows: HEVC's chroma location 0.
  av_opt_set_int(context, "dst_h_chr_pos", 0, 0);
  av_opt_set_int(context, "dst_v_chr_pos", 128, 0);
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return false;
  }
  // Full-range RGB in, BT.709 limited-range YUV out. Applied after the
  // slice contexts exist, which take it too.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // The 1 marks the source as full range and the first 0 the output as limited; brightness 0 and 1
  // << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave the picture unadjusted.
  if (sws_setColorspaceDetails(context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
    sws_freeContext(context);
    return false;
  }
  // Stored only once every step has succeeded, so a context that is set always matches the
  // recorded source.
  context_ = context;
  sourceFormat_ = source.format();
  sourceWidth_ = source.width();
  sourceHeight_ = source.height();
  return true;
}

PixelBufferRef PictureConverter::convert(const PixelBuffer& source) {
  // Checked before prepare(), so a planar source is refused without discarding the cached context.
  if (!packedBytesPerPixel(source.format())) return nullptr;
  if (!prepare(source)) {
    logger().error("no converter from " + std::string(pixelFormatName(source.format())) + " " +
                   std::to_string(source.width()) + "x" + std::to_string(source.height()));
    return nullptr;
  }
  // Taken after prepare(), so a missing converter costs no frame. On the failure returns below,
  // releasing `output` gives it back to the pool.
  PixelBufferRef output = pool_->take();
  if (!output) return nullptr;
  Frame from = wrap(source);
  Frame to = wrap(*output);
  if (!from || !to) return nullptr;
  if (const int status = sws_scale_frame(context_, to.get(), from.get()); status < 0) {
    logger().error("conversion failed: " + std::to_string(status));
    return nullptr;
  }
  return output;
}

}  // namespace velmoria::platform
