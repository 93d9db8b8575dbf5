#include <climits>

#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace velmoria::platform {

namespace {

void setOption(void* object, const char* name, const std::string& value) {
  if (const int status = av_opt_set(object, name, value.c_str(), 0); status < 0) {
    throw VideoError(std::string("set ") + name, status);
  }
}

void setOption(void* object, const char* name, std::int64_t value) {
  if (const int status = av_opt_set_int(object, name, value, 0); status < 0) {
    throw VideoError(std::string("set ") + name, status);
  }
}

// Key frames only when asked, and then a true IDR in a closed GOP, so that a
// viewer can start decoding at any key frame; no scene cuts, no B-frames, no
// lookahead; parameter sets in front of every key frame; chroma location 0
// in the VUI. One frame in flight: one frame thread, one slice (more slices
// make x265 hold a frame back), rows in parallel by wavefront instead.
// Rate-distortion level 1 instead of the preset's 2: on a moving 1080p
// picture 6 % less CPU per frame (12 % on a moving window) and a shorter
// encode, at the same or a slightly better PSNR and SSIM (bench/try-x265).
// Sample-adaptive offset on key frames only: on every frame it costs about
// 40 % more time per 1080p frame, on key frames alone nothing measurable;
// and libx265 3.5 frees the filter's buffers only after a picture that used
// it (VideoEncoder's destructor sees to that).
constexpr const char* x265Params =
    "keyint=-1:scenecut=0:open-gop=0:bframes=0:rc-lookahead=0:repeat-headers=1:frame-threads=1:slices=1:"
    "wpp=1:rd=1:sao=1:selective-sao=1:chromaloc=0:info=0:log-level=error";

// Level 4.1's largest picture (MaxLumaPs 2,228,224: a little above 1080p).
// Up to it 16 × 16 coding tree units are allowed and encode faster here;
// from level 5 on the standard asks for 32 or more.
constexpr long smallCtuLimit = 2'228'224;

}  // namespace

void checkSize(const VideoEncoderConfig& config) {
  if (config.width <= 0 || config.height <= 0 ||
      av_image_check_size(static_cast<unsigned>(config.width), static_cast<unsigned>(config.height), 0,
                          nullptr) < 0) {
    throw VideoError("create", AVERROR(EINVAL));
  }
}

void applyCommonSettings(AVCodecContext* context, const VideoEncoderConfig& config) {
  context->width = config.width;
  context->height = config.height;
  if (config.framesPerSecond < 1 || config.framesPerSecond > INT_MAX) {
    throw VideoError("set framerate", AVERROR(EINVAL));
  }
  const int rate = static_cast<int>(config.framesPerSecond);
  context->time_base = AVRational{1, rate};
  context->framerate = AVRational{rate, 1};
  context->thread_count = 1;
  setOption(context, "b", config.bitsPerSecond);
  setOption(context, "g", std::int64_t{INT_MAX});
  setOption(context, "bf", std::int64_t{0});
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->colorspace = AVCOL_SPC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  context->chroma_sample_location = AVCHROMA_LOC_LEFT;
}

std::unique_ptr<VideoEncoderState> openSoftwareEncoder(const VideoEncoderConfig& config) {
  checkSize(config);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
  if (!codec) throw VideoError("create", AVERROR_ENCODER_NOT_FOUND);

  auto state = std::make_unique<VideoEncoderState>();
  state->choice.kind = VideoEncoderChoice::Kind::software;
  state->choice.codecName = codec->name;
  state->context.reset(avcodec_alloc_context3(codec));
  if (!state->context) throw VideoError("create", AVERROR(ENOMEM));
  AVCodecContext* context = state->context.get();

  applyCommonSettings(context, config);
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  setOption(context->priv_data, "preset", std::string("ultrafast"));
  setOption(context->priv_data, "tune", std::string("zerolatency"));
  setOption(context->priv_data, "forced-idr", std::int64_t{1});
  const long pixels = static_cast<long>(config.width) * config.height;
  std::string params = std::string(x265Params) + ":ctu=" + (pixels <= smallCtuLimit ? "16" : "32");
  if (!config.softwareParams.empty()) params += ":" + config.softwareParams;
  setOption(context->priv_data, "x265-params", params);

  if (const int status = avcodec_open2(context, codec, nullptr); status < 0)
    throw VideoError("prepare", status);

  state->packet.reset(av_packet_alloc());
  if (!state->packet) throw VideoError("prepare", AVERROR(ENOMEM));
  return state;
}

}  // namespace velmoria::platform
