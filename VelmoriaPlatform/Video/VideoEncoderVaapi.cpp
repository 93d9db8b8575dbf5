/*
 * Opens hevc_vaapi on the first render node where it also encodes a test picture. The test settles
 * how pictures reach the GPU: first as planar 4:2:0, and if that fails, through an NV12 copy made
 * on the CPU. encodeFrame() reads that decision from the state for every later picture. Nodes that
 * fail leave a reason in the caller's list, and null makes the caller try the next kind of
 * encoder.
 */
#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/RenderNodes.h"
#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace velmoria::platform {

namespace {

// Sets up device, context and surface pool before avcodec_open2(), which needs them in place, then
// runs the test picture. On a throw the unique_ptr releases whatever was built so far.
std::unique_ptr<VideoEncoderState> openOnNode(const AVCodec* codec, const std::string& node,
                                              const VideoEncoderConfig& config) {
  auto state = std::make_unique<VideoEncoderState>();
  state->choice.kind = VideoEncoderChoice::Kind::vaapi;
  state->choice.codecName = codec->name;
  state->choice.device = node;

  AVBufferRef* device = nullptr;
  if (const int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
      status < 0) {
    throw VideoError("create", status);
  }
  // From here on the state owns the device reference, so the throws below do not leak it.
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

  // Surfaces for encodeFrame() to upload into, held as NV12 on the GPU and of exactly the
  // encoder's size. The context takes its own reference below, so the pool outlives this local
  // handle.
  av::Buffer frames(av_hwframe_ctx_alloc(state->device.get()));
  if (!frames) throw VideoError("create", AVERROR(ENOMEM));
  auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
  framesContext->format = AV_PIX_FMT_VAAPI;
  framesContext->sw_format = AV_PIX_FMT_NV12;
  framesContext->width = config.width;
  framesContext->height = config.height;
  framesContext->initial_pool_size = 4;
  if (const int status = av_hwframe_ctx_init(frames.get()); status < 0) throw VideoError("prepare", status);
  context->hw_frames_ctx = av_buffer_ref(frames.get());
  if (!context->hw_frames_ctx) throw VideoError("prepare", AVERROR(ENOMEM));

  if (const int status = avcodec_open2(context, codec, nullptr); status < 0)
    throw VideoError("prepare", status);
  state->packet.reset(av_packet_alloc());
  if (!state->packet) throw VideoError("prepare", AVERROR(ENOMEM));

  try {
    // Most drivers take planar 4:2:0 as it is and convert while uploading.
    checkWithTestPicture(*state);
  } catch (const VideoError&) {
    // Must be set before the second test, as it is what sends encodeFrame() through the
    // conversion. The first test's error is dropped; only a failure of the second is reported.
    state->uploadsNv12 = true;
    // Source and target have the same size, so nothing is scaled: luma stays as it is, and the
    // separate U and V planes become one plane of UV pairs.
    state->toNv12 = sws_getContext(config.width, config.height, AV_PIX_FMT_YUV420P, config.width,
                                   config.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    state->nv12.reset(av_frame_alloc());
    if (!state->toNv12 || !state->nv12) throw VideoError("prepare", AVERROR(ENOMEM));
    state->nv12->format = AV_PIX_FMT_NV12;
    state->nv12->width = config.width;
    state->nv12->height = config.height;
    // Allocated once and reused for each picture; format and size must be set before this call.
    if (const int status = av_frame_get_buffer(state->nv12.get(), 0); status < 0) {
      throw VideoError("prepare", status);
    }
    // Not caught here: a second failure rules out this node and reaches the loop in
    // openVaapiEncoder().
    checkWithTestPicture(*state);
  }
  return state;
}

}  // namespace

std::unique_ptr<VideoEncoderState> openVaapiEncoder(const VideoEncoderConfig& config,
                                                    std::vector<std::string>& passedOver) {
  // Looked up before the codec, so a machine without a GPU gets that as its reason whatever
  // libavcodec contains.
  const auto nodes = renderNodes();
  if (nodes.empty()) {
    passedOver.emplace_back("hevc_vaapi (no render node)");
    return nullptr;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("hevc_vaapi");
  if (!codec) {
    passedOver.emplace_back("hevc_vaapi (not in this libavcodec)");
    return nullptr;
  }
  for (const auto& node : nodes) {
    try {
      return openOnNode(codec, node, config);
    } catch (const VideoError& error) {
      // Reasons stay in the list even when a later node works, so the logged choice shows which
      // nodes were skipped.
      passedOver.push_back("hevc_vaapi on " + node + " (" + error.what() + ", " +
                           av::errorText(error.status()) + ")");
    }
  }
  return nullptr;
}

}  // namespace velmoria::platform
