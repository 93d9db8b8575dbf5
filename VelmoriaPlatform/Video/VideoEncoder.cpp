/*
 * Drives HEVC encoders through libavcodec, one picture in and at most one access unit out per
 * call. Opening tries the hardware encoders when allowed and falls back to libx265; each must
 * first turn a black test picture into a key frame. A caller's picture is wrapped without copying,
 * given a growing timestamp and passed to encodeFrame(), which the black pictures for testing and
 * closing go through as well. The shared state carries the last timestamp, a pending key-frame
 * request and the kind of the last packet from one call to the next, so calls must not overlap.
 */
#include "VelmoriaPlatform/Video/VideoEncoder.h"

#include <cstring>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/ProcessMemory.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoEncoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
}

namespace velmoria::platform {

namespace {

// Made on first use, so it does not depend on the order in which static objects are initialised.
const Logger& logger() {
  static const Logger instance("video");
  return instance;
}

// Runs when the last reference to the buffer made in wrap() goes, which can be after encode() has
// returned. Only the heap copy of the shared_ptr is deleted; the planes live on while others still
// hold their owner.
void releaseOwner(void* opaque, std::uint8_t*) {
  delete static_cast<std::shared_ptr<const void>*>(opaque);
}

// A frame over the picture's planes that holds the picture's owner until
// libavcodec lets go of it: the encoder reads the planes where they are.
av::Frame wrap(const VideoPicture& picture) {
  av::Frame frame(av_frame_alloc());
  if (!frame) throw VideoError("encode", AVERROR(ENOMEM));
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = picture.width;
  frame->height = picture.height;
  // The buffer's free callback takes one plain pointer, so the shared_ptr is copied to the heap to
  // travel through it.
  auto* owner = new std::shared_ptr<const void>(picture.owner);
  auto* first = const_cast<std::uint8_t*>(picture.planes[0]);
  const auto size = static_cast<std::size_t>(picture.strides[0]) * static_cast<std::size_t>(picture.height);
  // The buffer spans the first plane only, but its owner keeps all three alive. Being
  // reference-counted, the frame can be kept by libavcodec without a copy, and the read-only flag
  // makes av_frame_make_writable() copy instead of writing into the caller's picture.
  frame->buf[0] = av_buffer_create(first, size, releaseOwner, owner, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    // av_buffer_create() does not call the callback when it fails, so the copy is still ours to
    // delete.
    delete owner;
    throw VideoError("encode", AVERROR(ENOMEM));
  }
  for (std::size_t plane = 0; plane < 3; ++plane) {
    frame->data[plane] = const_cast<std::uint8_t*>(picture.planes[plane]);
    frame->linesize[plane] = picture.strides[plane];
  }
  return frame;
}

}  // namespace

std::optional<int> VideoEncoderChoice::maxLongEdge() const {
  if (isHardware()) return std::nullopt;
  return softwareLongEdgeLimit;
}

// On a machine without a GPU this gives, for example, "HEVC encoder libx265 (software; captures
// are capped at 1920 pixels on the long edge); passed over: hevc_vaapi (no render node),
// hevc_nvenc (no NVIDIA driver)".
std::string VideoEncoderChoice::description() const {
  std::string text = "HEVC encoder " + codecName;
  if (isHardware()) {
    text += " (hardware" + (device.empty() ? std::string() : " on " + device) + ")";
  } else {
    text += " (software; captures are capped at " + std::to_string(softwareLongEdgeLimit) +
            " pixels on the long edge)";
  }
  if (!passedOver.empty()) {
    text += "; passed over:";
    for (std::size_t i = 0; i < passedOver.size(); ++i) text += (i == 0 ? " " : ", ") + passedOver[i];
  }
  return text;
}

VideoEncoderState::~VideoEncoderState() {
  // Null unless pictures are converted to NV12 first; sws_freeContext() accepts null.
  sws_freeContext(toNv12);
}

std::unique_ptr<VideoEncoder> VideoEncoder::open(const VideoEncoderConfig& config) {
  checkSize(config);
  std::vector<std::string> passedOver;
  std::unique_ptr<VideoEncoderState> state;
  if (config.allowHardware) {
    // The hardware openers run the test picture themselves and report failure as null plus a
    // reason, so the next encoder can be tried. A failure of the software encoder below is thrown
    // to the caller, as nothing is left to fall back to.
    state = openVaapiEncoder(config, passedOver);
    if (!state) state = openNvencEncoder(config, passedOver);
  }
  if (!state) {
    state = openSoftwareEncoder(config);
    checkWithTestPicture(*state);
  }
  state->choice.passedOver = std::move(passedOver);
  logger().info(state->choice.description() + ", for " + std::to_string(config.width) + "x" +
                std::to_string(config.height) + " at " + std::to_string(config.framesPerSecond) + " fps");
  return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(state)));
}

VideoEncoderChoice VideoEncoder::probe(const VideoEncoderConfig& config) {
  // Opens a real encoder, test picture included, and closes it again, so it costs as much as
  // open(). The choice is copied out before the temporary encoder is destroyed.
  return open(config)->choice();
}

VideoEncoder::VideoEncoder(std::unique_ptr<VideoEncoderState> state) : state_(std::move(state)) {}
VideoEncoder::~VideoEncoder() {
  // libx265 3.5 frees the buffers of its sample-adaptive offset, which it
  // makes for every encoder, only when the last picture it encoded used
  // that filter; the software encoder applies it to key frames only (see
  // its parameters). So one that last encoded a delta frame ends with a
  // black key frame, or each session's encoder would leave about 400 kB of a
  // 1080p picture behind for good.
  if (state_->choice.kind == VideoEncoderChoice::Kind::software && !state_->lastWasKeyFrame) {
    // An exception leaving a destructor would end the process, so a failed closing picture is only
    // logged.
    try {
      encodeBlackKeyFrame(*state_);
    } catch (const VideoError& error) {
      logger().warning(std::string("closing the encoder: ") + error.what());
    }
  }
  // An encoder's pictures are the largest blocks a process of ours frees.
  state_.reset();
  returnFreedMemory();
}

const VideoEncoderChoice& VideoEncoder::choice() const {
  return state_->choice;
}
int VideoEncoder::width() const {
  return state_->context->width;
}
int VideoEncoder::height() const {
  return state_->context->height;
}

std::optional<EncodedAccessUnit> VideoEncoder::encode(const VideoPicture& picture, MediaTime time,
                                                      bool forceKeyFrame) {
  AVCodecContext* context = state_->context.get();
  // wrap() takes size and pointers unchecked, so a picture that does not fit is refused here,
  // before the timestamp or the key-frame request changes.
  if (picture.width != context->width || picture.height != context->height || !picture.planes[0] ||
      !picture.planes[1] || !picture.planes[2]) {
    throw VideoError("encode", AVERROR(EINVAL));
  }
  av::Frame frame = wrap(picture);
  // Presentation times must grow; a repeated or missing time takes the next tick.
  std::int64_t pts = time.timescale > 0
                         ? av_rescale_q(time.value, AVRational{1, time.timescale}, context->time_base)
                         : state_->lastPts + 1;
  // One tick is one frame at the configured rate. At 60 fps, 500/1000 s becomes tick 30; 505/1000
  // s also rounds to 30 and is moved to 31. INT64_MIN means no picture has been timed yet.
  if (state_->lastPts != INT64_MIN && pts <= state_->lastPts) pts = state_->lastPts + 1;
  state_->lastPts = pts;
  frame->pts = pts;
  frame->pict_type = forceKeyFrame || state_->forceNextKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  state_->forceNextKeyFrame = false;
  return encodeFrame(*state_, frame.get());
}

std::optional<EncodedAccessUnit> encodeFrame(VideoEncoderState& state, AVFrame* frame) {
  AVCodecContext* context = state.context.get();
  // Set before the upload below, so that av_frame_copy_props() carries the colour description to
  // the surface too.
  frame->color_primaries = AVCOL_PRI_BT709;
  frame->color_trc = AVCOL_TRC_BT709;
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->chroma_location = AVCHROMA_LOC_LEFT;

  AVFrame* submitted = frame;
  av::Frame upload;
  if (state.choice.kind == VideoEncoderChoice::Kind::vaapi) {
    AVFrame* source = frame;
    if (state.uploadsNv12) {
      // The driver reads NV12 only: interleave the chroma planes first.
      if (av_frame_make_writable(state.nv12.get()) < 0 ||
          sws_scale(state.toNv12, frame->data, frame->linesize, 0, frame->height, state.nv12->data,
                    state.nv12->linesize) < 0) {
        throw VideoError("encode", AVERROR(EINVAL));
      }
      source = state.nv12.get();
    }
    upload.reset(av_frame_alloc());
    if (!upload) throw VideoError("encode", AVERROR(ENOMEM));
    if (const int status = av_hwframe_get_buffer(context->hw_frames_ctx, upload.get(), 0); status < 0) {
      throw VideoError("encode", status);
    }
    if (const int status = av_hwframe_transfer_data(upload.get(), source, 0); status < 0) {
      throw VideoError("encode", status);
    }
    // A surface from the pool has no timestamp or picture type; without this copy a key-frame
    // request would be lost. The properties come from `frame` even when the pixels came from nv12.
    av_frame_copy_props(upload.get(), frame);
    submitted = upload.get();
  }
  if (const int status = avcodec_send_frame(context, submitted); status < 0)
    throw VideoError("encode", status);

  AVPacket* packet = state.packet.get();
  const int status = avcodec_receive_packet(context, packet);
  if (status < 0) return std::nullopt;  // nothing for this picture (EAGAIN) or a failed picture
  state.lastWasKeyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  // Encoders opened with AV_CODEC_FLAG_GLOBAL_HEADER keep their parameter sets here; without
  // extradata the view is empty.
  const ByteView headers(context->extradata,
                         static_cast<std::size_t>(context->extradata ? context->extradata_size : 0));
  auto unit = hevc::accessUnitFromAnnexB(
      {.stream = ByteView(packet->data, static_cast<std::size_t>(packet->size)), .headers = headers});
  // The one packet in the state is reused for every picture, so its data is released here.
  av_packet_unref(packet);
  return unit;
}

std::optional<EncodedAccessUnit> encodeBlackKeyFrame(VideoEncoderState& state) {
  AVCodecContext* context = state.context.get();
  av::Frame black(av_frame_alloc());
  if (!black) throw VideoError("encode", AVERROR(ENOMEM));
  black->format = AV_PIX_FMT_YUV420P;
  black->width = context->width;
  black->height = context->height;
  if (const int status = av_frame_get_buffer(black.get(), 0); status < 0) throw VideoError("encode", status);
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma has half the rows, rounded up: 1080 luma rows give 540, 1081 give 541.
    const int rows = plane == 0 ? black->height : (black->height + 1) / 2;
    // In limited range, luma 16 with neutral chroma 128 is black. Filling whole lines covers the
    // padding too.
    std::memset(black->data[plane], plane == 0 ? 16 : 128,
                static_cast<std::size_t>(black->linesize[plane]) * static_cast<std::size_t>(rows));
  }
  black->pts = state.lastPts == INT64_MIN ? 0 : state.lastPts + 1;
  state.lastPts = black->pts;
  black->pict_type = AV_PICTURE_TYPE_I;
  return encodeFrame(state, black.get());
}

void checkWithTestPicture(VideoEncoderState& state) {
  std::optional<EncodedAccessUnit> unit;
  try {
    unit = encodeBlackKeyFrame(state);
  } catch (const VideoError& error) {
    // Keeps the status but renames the step, since to the caller of open() this is a failure to
    // prepare.
    throw VideoError("prepare", error.status());
  }
  if (!unit || !unit->isKeyFrame) throw VideoError("prepare", AVERROR(EAGAIN));
  state.lastPts = 0;
  // The caller never sees the test picture, so a delta frame built on it could not be decoded.
  state.forceNextKeyFrame = true;
}

}  // namespace velmoria::platform
