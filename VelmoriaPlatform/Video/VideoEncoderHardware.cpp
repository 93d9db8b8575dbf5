/*
 * Finds a VA-API render node on which hevc_vaapi opens and returns an encoder state for it, with a
 * surface pool, an NV12 converter and a packet. Nodes are tried one after another, each with a
 * state of its own, so a failed attempt leaves nothing for the next. Failures of single nodes are
 * logged and skipped; null tells the caller that no node worked.
 */
#include <glob.h>

#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace velmoria::platform {

namespace {

// glob() sorts its matches, so renderD128 comes before renderD129. No match is an error return and
// gives an empty list.
std::vector<std::string> renderNodes() {
  std::vector<std::string> nodes;
  glob_t found{};
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) nodes.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  return nodes;
}

// Builds the encoder in the order libavcodec needs: device, codec context, surface pool, then
// opening. Each failure throws a VideoError naming its step, and the unique_ptr then releases the
// partly built state.
std::unique_ptr<VideoEncoderState> openOnNode(const AVCodec* codec, const std::string& node,
                                              const VideoEncoderConfig& config) {
  auto state = std::make_unique<VideoEncoderState>();
  state->codecName = codec->name;
  state->hardware = true;

  AVBufferRef* device = nullptr;
  if (const int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
      status < 0) {
    throw VideoError("create", status);
  }
  state->device.reset(device);

  state->context.reset(avcodec_alloc_context3(codec));
  if (!state->context) throw VideoError("create", AVERROR(ENOMEM));
  AVCodecContext* context = state->context.get();
  applyCommonSettings(context, config);
  context->pix_fmt = AV_PIX_FMT_VAAPI;
  // The parameter sets also as extradata, for drivers that cannot put them in front of key frames.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // One picture in the encoder at a time, so each yields its packet at once.
  if (const int status = av_opt_set_int(context->priv_data, "async_depth", 1, 0); status < 0) {
    throw VideoError("set async_depth", status);
  }

  // The pool describes GPU surfaces whose pixels are laid out as NV12. It must be initialised and
  // attached before avcodec_open2(), which reads the surface format from it.
  av::Buffer frames(av_hwframe_ctx_alloc(state->device.get()));
  if (!frames) throw VideoError("create", AVERROR(ENOMEM));
  auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
  framesContext->format = AV_PIX_FMT_VAAPI;
  framesContext->sw_format = AV_PIX_FMT_NV12;
  framesContext->width = config.width;
  framesContext->height = config.height;
  framesContext->initial_pool_size = 4;
  if (const int status = av_hwframe_ctx_init(frames.get()); status < 0) throw VideoError("prepare", status);
  // The context gets a reference of its own, as `frames` drops its one on return.
  context->hw_frames_ctx = av_buffer_ref(frames.get());
  if (!context->hw_frames_ctx) throw VideoError("prepare", AVERROR(ENOMEM));

  if (const int status = avcodec_open2(context, codec, nullptr); status < 0)
    throw VideoError("prepare", status);

  // Made only once the encoder is open, so a node that fails costs no picture buffers.
  state->converter = std::make_unique<BgraToYuv>(config.width, config.height, AV_PIX_FMT_NV12);
  state->picture = state->converter->makeFrame();
  state->packet.reset(av_packet_alloc());
  if (!state->packet) throw VideoError("prepare", AVERROR(ENOMEM));
  return state;
}

}  // namespace

std::unique_ptr<VideoEncoderState> openHardwareEncoder(const VideoEncoderConfig& config,
                                                       const VideoEncoder::LogHandler& onLog) {
  const auto nodes = renderNodes();
  // A machine without render nodes is passed over without a log line; a libavcodec without the
  // encoder is reported.
  if (nodes.empty()) return nullptr;
  const AVCodec* codec = avcodec_find_encoder_by_name("hevc_vaapi");
  if (!codec) {
    if (onLog) onLog("Hardware HEVC encoder: libavcodec has no hevc_vaapi");
    return nullptr;
  }
  for (const auto& node : nodes) {
    try {
      // The first node that opens ends the search. Only VideoError moves on to the next; other
      // exceptions reach the caller.
      return openOnNode(codec, node, config);
    } catch (const VideoError& error) {
      if (onLog)
        onLog("Hardware HEVC encoder on " + node + " unusable: " + error.what() + " (" +
              av::errorText(error.status()) + ")");
    }
  }
  return nullptr;
}

}  // namespace velmoria::platform
