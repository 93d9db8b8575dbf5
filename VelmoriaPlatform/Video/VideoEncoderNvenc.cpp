#include <dlfcn.h>

#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace velmoria::platform {

namespace {

// libavcodec loads NVIDIA's encoder library itself when the encoder opens;
// it is looked for first so that machines without the driver skip it quietly.
bool driverInstalled() {
  void* library = dlopen("libnvidia-encode.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

void setOption(void* object, const char* name, const char* value) {
  if (const int status = av_opt_set(object, name, value, 0); status < 0) {
    throw VideoError(std::string("set ") + name, status);
  }
}

std::unique_ptr<VideoEncoderState> open(const AVCodec* codec, const VideoEncoderConfig& config) {
  auto state = std::make_unique<VideoEncoderState>();
  state->choice.kind = VideoEncoderChoice::Kind::nvenc;
  state->choice.codecName = codec->name;
  state->context.reset(avcodec_alloc_context3(codec));
  if (!state->context) throw VideoError("create", AVERROR(ENOMEM));
  AVCodecContext* context = state->context.get();
  applyCommonSettings(context, config);
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // The fastest preset, tuned for ultra-low latency: no lookahead, no frame
  // delay, and IDR pictures when a key frame is asked for.
  setOption(context->priv_data, "preset", "p1");
  setOption(context->priv_data, "tune", "ull");
  setOption(context->priv_data, "zerolatency", "1");
  setOption(context->priv_data, "delay", "0");
  setOption(context->priv_data, "forced-idr", "1");
  if (const int status = avcodec_open2(context, codec, nullptr); status < 0)
    throw VideoError("prepare", status);
  state->packet.reset(av_packet_alloc());
  if (!state->packet) throw VideoError("prepare", AVERROR(ENOMEM));
  checkWithTestPicture(*state);
  return state;
}

}  // namespace

std::unique_ptr<VideoEncoderState> openNvencEncoder(const VideoEncoderConfig& config,
                                                    std::vector<std::string>& passedOver) {
  const AVCodec* codec = avcodec_find_encoder_by_name("hevc_nvenc");
  if (!codec) {
    passedOver.emplace_back("hevc_nvenc (not in this libavcodec)");
    return nullptr;
  }
  if (!driverInstalled()) {
    passedOver.emplace_back("hevc_nvenc (no NVIDIA driver)");
    return nullptr;
  }
  try {
    return open(codec, config);
  } catch (const VideoError& error) {
    passedOver.push_back("hevc_nvenc (" + std::string(error.what()) + ", " + av::errorText(error.status()) +
                         ")");
    return nullptr;
  }
}

}  // namespace velmoria::platform
