/*
 * Feeds wire-form HEVC frames to libavcodec one at a time and hands out each picture as pointers
 * into a frame it keeps alive. Both constructors go through openDecoder(), which sets up the
 * context, the optional VA-API device and the extradata before it opens the codec. decode() then
 * rebuilds Annex B, sends one packet, asks for one picture, refuses a damaged one, downloads a
 * hardware surface and wraps the planes. The packet and the receiving frame are reused by every
 * call, which is why a decoder serves one thread at a time.
 */
#include "VelmoriaPlatform/Video/VideoDecoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "VelmoriaPlatform/Video/HevcNalUnits.h"
#include "VelmoriaPlatform/Video/VideoDecoderState.h"
#include "VelmoriaPlatform/Video/VideoError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace velmoria::platform {

namespace {

// libavcodec counts packet bytes in an int and adds padding behind them, so size and padding
// together must stay within INT_MAX.
bool fitsInPacket(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE);
}

// The parameter sets as Annex B extradata, which the decoder parses when it
// opens (and so learns the picture size before the first frame).
void setExtradata(AVCodecContext* context, const std::vector<Bytes>& parameterSets) {
  const auto stream = hevc::annexBFromWire(parameterSets, {});
  if (!stream || stream->empty() || !fitsInPacket(stream->size()))
    throw VideoError("format", AVERROR_INVALIDDATA);
  // The context frees its extradata with libavutil's own function, so the memory must come from
  // av_mallocz. The zeroed padding is there because bitstream readers may read past the end.
  auto* extradata = static_cast<std::uint8_t*>(av_mallocz(stream->size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extradata) throw VideoError("create", AVERROR(ENOMEM));
  std::memcpy(extradata, stream->data(), stream->size());
  context->extradata = extradata;
  context->extradata_size = static_cast<int>(stream->size());
}

// Null `parameterSets` means the stream is not known yet: no extradata is set and no picture size
// is demanded. If a step throws, the state releases what has been made so far.
std::unique_ptr<VideoDecoderState> openDecoder(const std::vector<Bytes>* parameterSets,
                                               const VideoDecoderOptions& options,
                                               const VideoDecoder::LogHandler& onLog) {
  const AVCodec* codec = avcodec_find_decoder_by_name("hevc");
  if (!codec) throw VideoError("create", AVERROR_DECODER_NOT_FOUND);
  auto state = std::make_unique<VideoDecoderState>();
  state->context.reset(avcodec_alloc_context3(codec));
  state->frame.reset(av_frame_alloc());
  state->packet.reset(av_packet_alloc());
  if (!state->context || !state->frame || !state->packet) throw VideoError("create", AVERROR(ENOMEM));

  AVCodecContext* context = state->context.get();
  // Slice threads only: frame threads would hold each picture back.
  context->thread_type = FF_THREAD_SLICE;
  // libavcodec takes 0 as a request to choose the count itself; the clamp turns 0 and negative
  // values into one thread.
  context->thread_count = std::max(1, options.threads);
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Report damage instead of concealing it, and check picture hashes where
  // the stream carries them.
  context->err_recognition |= AV_EF_EXPLODE | AV_EF_CRCCHECK;
  context->get_format = chooseDecoderFormat;

  std::string node;
  if (options.allowHardware) {
    if (auto hardware = openHardwareDecoderDevice(onLog)) {
      // The context gets a reference of its own, which it releases itself; the state keeps the
      // other, and isHardware() tests that one.
      context->hw_device_ctx = av_buffer_ref(hardware->device.get());
      if (!context->hw_device_ctx) throw VideoError("create", AVERROR(ENOMEM));
      state->device = std::move(hardware->device);
      node = hardware->node;
    }
  }

  // Must come before avcodec_open2(), which parses the extradata.
  if (parameterSets) setExtradata(context, *parameterSets);
  if (const int status = avcodec_open2(context, codec, nullptr); status < 0) {
    // Invalid data counts as a bad format only when sets were given; every other failure to open
    // is reported as "prepare".
    throw VideoError(parameterSets && status == AVERROR_INVALIDDATA ? "format" : "prepare", status);
  }
  if (parameterSets && (context->width <= 0 || context->height <= 0))
    throw VideoError("format", AVERROR_INVALIDDATA);

  if (onLog) {
    std::string line = "HEVC decoder hevc (";
    line += node.empty() ? "software" : "VA-API on " + node;
    line += context->thread_count == 1 ? ", one thread)"
                                       : ", " + std::to_string(context->thread_count) + " slice threads)";
    if (parameterSets) line += " " + std::to_string(context->width) + "x" + std::to_string(context->height);
    onLog(line);
  }
  return state;
}

// Moves the buffers into a new frame without copying pixels, which empties the reused one and lets
// the picture outlive the next decode() call. When no frame can be allocated, the buffers are
// released before the throw.
av::Frame takeFrame(AVFrame* frame) {
  av::Frame taken(av_frame_alloc());
  if (!taken) {
    av_frame_unref(frame);
    throw VideoError("decode", AVERROR(ENOMEM));
  }
  av_frame_move_ref(taken.get(), frame);
  return taken;
}

}  // namespace

VideoDecoder::VideoDecoder(const VideoDecoderOptions& options, const LogHandler& onLog)
    : state_(openDecoder(nullptr, options, onLog)) {}

VideoDecoder::VideoDecoder(const std::vector<Bytes>& parameterSets, const VideoDecoderOptions& options,
                           const LogHandler& onLog)
    : state_(openDecoder(&parameterSets, options, onLog)) {}

VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::width() const {
  return state_->context->width;
}
int VideoDecoder::height() const {
  return state_->context->height;
}
bool VideoDecoder::isHardware() const {
  return state_->device != nullptr;
}

std::optional<DecodedPicture> VideoDecoder::decode(const std::vector<Bytes>& parameterSets, ByteView sample) {
  // annexBFromWire() accepts empty data, so without this test parameter sets alone would be sent
  // as if they were a picture.
  if (sample.empty()) throw VideoError("decode", AVERROR_INVALIDDATA);
  const auto stream = hevc::annexBFromWire(parameterSets, sample);
  if (!stream || !fitsInPacket(stream->size())) throw VideoError("decode", AVERROR_INVALIDDATA);

  AVPacket* packet = state_->packet.get();
  if (const int status = av_new_packet(packet, static_cast<int>(stream->size())); status < 0) {
    throw VideoError("decode", status);
  }
  std::copy(stream->begin(), stream->end(), packet->data);
  const int sent = avcodec_send_packet(state_->context.get(), packet);
  // The decoder holds its own reference to what it accepted, so the packet can be emptied at once,
  // before the status is looked at, and is ready for the next call on either path.
  av_packet_unref(packet);
  if (sent < 0) throw VideoError("decode", sent);

  const int received = avcodec_receive_frame(state_->context.get(), state_->frame.get());
  // EAGAIN is no failure: the decoder took the packet but has no picture to give yet.
  if (received == AVERROR(EAGAIN)) return std::nullopt;
  if (received < 0) throw VideoError("decode", received);
  av::Frame frame = takeFrame(state_->frame.get());

  // libavcodec conceals damage and hands the picture out anyway; such a
  // picture is not shown.
  if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags != 0)
    throw VideoError("decode", AVERROR_INVALIDDATA);
  // A VA-API frame holds a surface handle instead of pixels in memory, so an NV12 copy takes its
  // place before the planes are read below.
  if (frame->format == AV_PIX_FMT_VAAPI) frame = downloadSurface(frame.get());

  DecodedPicture picture;
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      picture.layout = PictureLayout::planar;
      break;
    case AV_PIX_FMT_NV12:
      picture.layout = PictureLayout::biPlanar;
      break;
    default:
      // A 10-bit picture ends here, for example: DecodedPicture has no layout for it.
      throw VideoError("decode", AVERROR_PATCHWELCOME);
  }
  picture.width = frame->width;
  picture.height = frame->height;
  for (int plane = 0; plane < picture.planeCount(); ++plane) {
    // Only the pointers are copied; they stay valid through `storage`, set below.
    picture.planes[plane] = frame->data[plane];
    picture.strides[plane] = frame->linesize[plane];
  }
  picture.isKeyFrame = frame->key_frame != 0;
  picture.colourPrimaries = frame->color_primaries;
  picture.transferCharacteristics = frame->color_trc;
  picture.matrixCoefficients = frame->colorspace;
  // YUVJ420P means full range by its format alone, so it counts even when the stream's range is
  // unspecified.
  picture.fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
  // Comes last because release() leaves `frame` null, and the lines above still read from it. The
  // plane pointers stay good, since the frame that holds their buffers now belongs to `storage`.
  picture.storage = std::shared_ptr<AVFrame>(frame.release(), [](AVFrame* owned) { av_frame_free(&owned); });
  return picture;
}

}  // namespace velmoria::platform
