#include "VelmoriaPlatform/Video/VideoEncoder.h"

#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
}

namespace velmoria::platform {

std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoEncoderConfig& config, const LogHandler& onLog) {
  std::unique_ptr<VideoEncoderState> state;
  if (config.allowHardware && config.width > 0 && config.height > 0)
    state = openHardwareEncoder(config, onLog);
  if (!state) state = openSoftwareEncoder(config);
  if (onLog) {
    onLog("HEVC encoder " + state->codecName + (state->hardware ? " (hardware)" : " (software)") + " " +
          std::to_string(config.width) + "x" + std::to_string(config.height));
  }
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(state)));
}

VideoEncoder::VideoEncoder(std::unique_ptr<VideoEncoderState> state) : state_(std::move(state)) {}
VideoEncoder::~VideoEncoder() = default;

const std::string& VideoEncoder::codecName() const {
  return state_->codecName;
}
bool VideoEncoder::isHardware() const {
  return state_->hardware;
}
int VideoEncoder::width() const {
  return state_->context->width;
}
int VideoEncoder::height() const {
  return state_->context->height;
}

std::optional<EncodedAccessUnit> VideoEncoder::encode(const BgraImage& image, MediaTime time,
                                                      bool forceKeyFrame) {
  convert(image);
  return encodeConverted(time, forceKeyFrame);
}

void VideoEncoder::convert(const BgraImage& image) {
  AVFrame* picture = state_->picture.get();
  // The encoder may still hold the previous picture's buffers.
  if (const int status = av_frame_make_writable(picture); status < 0) throw VideoError("encode", status);
  state_->converter->convert(image, picture);
}

std::optional<EncodedAccessUnit> VideoEncoder::encodeConverted(MediaTime time, bool forceKeyFrame) {
  AVCodecContext* context = state_->context.get();
  // Presentation times must grow; a repeated or missing time takes the next tick.
  std::int64_t pts = time.timescale > 0
                         ? av_rescale_q(time.value, AVRational{1, time.timescale}, context->time_base)
                         : state_->lastPts + 1;
  if (state_->lastPts != INT64_MIN && pts <= state_->lastPts) pts = state_->lastPts + 1;
  state_->lastPts = pts;

  AVFrame* picture = state_->picture.get();
  av::Frame upload;
  if (state_->hardware) {
    upload.reset(av_frame_alloc());
    if (!upload) throw VideoError("encode", AVERROR(ENOMEM));
    if (const int status = av_hwframe_get_buffer(context->hw_frames_ctx, upload.get(), 0); status < 0) {
      throw VideoError("encode", status);
    }
    if (const int status = av_hwframe_transfer_data(upload.get(), picture, 0); status < 0) {
      throw VideoError("encode", status);
    }
    picture = upload.get();
  }
  picture->pts = pts;
  picture->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (const int status = avcodec_send_frame(context, picture); status < 0) throw VideoError("encode", status);

  AVPacket* packet = state_->packet.get();
  const int status = avcodec_receive_packet(context, packet);
  if (status < 0) return std::nullopt;  // nothing for this picture (EAGAIN) or a failed picture
  const ByteView headers(context->extradata,
                         static_cast<std::size_t>(context->extradata ? context->extradata_size : 0));
  auto unit =
      hevc::accessUnitFromAnnexB(ByteView(packet->data, static_cast<std::size_t>(packet->size)), headers);
  av_packet_unref(packet);
  return unit;
}

}  // namespace velmoria::platform
