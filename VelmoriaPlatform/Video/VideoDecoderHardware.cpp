/*
 * Supplies the decoder's VA-API side: it opens a device, picks the surface format while one is
 * attached, and copies finished surfaces into memory. A device that does not open is only logged,
 * so decoding can go on in software, while a failed copy throws.
 */
#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/RenderNodes.h"
#include "VelmoriaPlatform/Video/VideoDecoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace velmoria::platform {

std::optional<HardwareDecoderDevice> openHardwareDecoderDevice(const VideoDecoder::LogHandler& onLog) {
  for (const auto& node : renderNodes()) {
    AVBufferRef* device = nullptr;
    const int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
    // The handle takes over the reference the call has just created; later nodes are not tried.
    if (status >= 0) return HardwareDecoderDevice{av::Buffer(device), node};
    if (onLog) onLog("Hardware HEVC decoder on " + node + " unusable: " + av::errorText(status));
  }
  return std::nullopt;
}

// libavcodec calls this through get_format with a list ended by AV_PIX_FMT_NONE. When VA-API is
// not on offer for the stream, the second loop falls back to the first software format.
AVPixelFormat chooseDecoderFormat(AVCodecContext* context, const AVPixelFormat* formats) {
  if (context->hw_device_ctx) {
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
      if (*format == AV_PIX_FMT_VAAPI) return *format;
    }
  }
  for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*format);
    if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *format;
  }
  return AV_PIX_FMT_NONE;
}

av::Frame downloadSurface(const AVFrame* surface) {
  av::Frame picture(av_frame_alloc());
  if (!picture) throw VideoError("decode", AVERROR(ENOMEM));
  picture->format = AV_PIX_FMT_NV12;
  if (const int status = av_hwframe_transfer_data(picture.get(), surface, 0); status < 0)
    throw VideoError("decode", status);
  // The transfer brings over pixels only; decode() reads the key-frame flag and colour description
  // from this copy, so they must follow.
  if (const int status = av_frame_copy_props(picture.get(), surface); status < 0)
    throw VideoError("decode", status);
  return picture;
}

}  // namespace velmoria::platform
