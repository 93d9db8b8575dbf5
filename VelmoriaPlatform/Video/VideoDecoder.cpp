#include "VelmoriaPlatform/Video/VideoDecoder.h"

#include <climits>

#include "VelmoriaPlatform/Video/AvHandles.h"
#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace velmoria::platform {

struct VideoDecoderState {
  av::CodecContext context;
  av::Frame frame;
  av::Packet packet;
  SwsContext* scaler = nullptr;

  ~VideoDecoderState() { sws_freeContext(scaler); }
};

namespace {

// The sws coefficient table for a stream's matrix; BT.601 when unspecified.
int swsColourSpace(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_DEFAULT;
  }
}

}  // namespace

VideoDecoder::VideoDecoder(int threads) : state_(std::make_unique<VideoDecoderState>()) {
  const AVCodec* codec = avcodec_find_decoder_by_name("hevc");
  if (!codec) throw VideoError("create", AVERROR_DECODER_NOT_FOUND);
  state_->context.reset(avcodec_alloc_context3(codec));
  state_->frame.reset(av_frame_alloc());
  state_->packet.reset(av_packet_alloc());
  if (!state_->context || !state_->frame || !state_->packet) throw VideoError("create", AVERROR(ENOMEM));
  state_->context->thread_count = threads < 1 ? 1 : threads;
  state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (const int status = avcodec_open2(state_->context.get(), codec, nullptr); status < 0) {
    throw VideoError("prepare", status);
  }
}

VideoDecoder::~VideoDecoder() = default;

std::optional<DecodedPicture> VideoDecoder::decode(const std::vector<Bytes>& parameterSets, ByteView sample) {
  auto stream = hevc::annexBFromWire(parameterSets, sample);
  if (!stream || stream->empty() ||
      stream->size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    throw VideoError("decode", AVERROR_INVALIDDATA);
  }

  AVPacket* packet = state_->packet.get();
  if (const int status = av_new_packet(packet, static_cast<int>(stream->size())); status < 0) {
    throw VideoError("decode", status);
  }
  std::copy(stream->begin(), stream->end(), packet->data);
  const int sent = avcodec_send_packet(state_->context.get(), packet);
  av_packet_unref(packet);
  if (sent < 0) throw VideoError("decode", sent);

  AVFrame* frame = state_->frame.get();
  const int received = avcodec_receive_frame(state_->context.get(), frame);
  if (received == AVERROR(EAGAIN)) return std::nullopt;
  if (received < 0) throw VideoError("decode", received);

  DecodedPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.stride = frame->width * 4;
  picture.isKeyFrame = frame->key_frame != 0;
  picture.colourPrimaries = frame->color_primaries;
  picture.transferCharacteristics = frame->color_trc;
  picture.matrixCoefficients = frame->colorspace;
  picture.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  picture.bgra.resize(static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(picture.height));

  state_->scaler = sws_getCachedContext(
      state_->scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
      frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!state_->scaler) {
    av_frame_unref(frame);
    throw VideoError("decode", AVERROR(EINVAL));
  }
  const int* coefficients = sws_getCoefficients(swsColourSpace(frame->colorspace));
  sws_setColorspaceDetails(state_->scaler, coefficients, picture.fullRange ? 1 : 0, coefficients, 1, 0,
                           1 << 16, 1 << 16);
  std::uint8_t* target[4] = {picture.bgra.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {picture.stride, 0, 0, 0};
  sws_scale(state_->scaler, frame->data, frame->linesize, 0, frame->height, target, targetStride);
  av_frame_unref(frame);
  return picture;
}

}  // namespace velmoria::platform
