/*
 * Runs a video encoder on a serial path of its own. A frame is checked on the caller's thread,
 * then queued together with its buffer, handler and a share of the encoder; the queue encodes it,
 * reports start and end to the capture's pacer, and calls the handler. Platform errors are
 * rethrown as EncoderError while opening or probing, but while encoding they turn into an empty
 * result.
 */
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"

#include <cerrno>
#include <chrono>

#include "VelmoriaPlatform/Capture/CapturePacer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria {

namespace {

// libavutil's AVERROR(EINVAL), without its headers.
constexpr std::int32_t invalidArgument = -EINVAL;

// Used for both opening and probing, so choose() tests the same configuration that the constructor
// opens.
platform::VideoEncoderConfig configFor(const MirrorEncoder::Settings& settings,
                                       const MirrorEncoder::Options& options) {
  platform::VideoEncoderConfig config;
  config.width = settings.width;
  config.height = settings.height;
  config.framesPerSecond = settings.framesPerSecond;
  config.bitsPerSecond = settings.bitsPerSecond;
  config.lowLatency = settings.lowLatency;
  config.allowHardware = options.allowHardware;
  config.softwareParams = options.softwareParams;
  return config;
}

platform::VideoPicture pictureOf(const platform::PixelBufferRef& buffer) {
  platform::VideoPicture picture;
  picture.width = buffer->width();
  picture.height = buffer->height();
  for (int plane = 0; plane < 3; ++plane) {
    picture.planes[static_cast<std::size_t>(plane)] = buffer->plane(plane);
    picture.strides[static_cast<std::size_t>(plane)] = static_cast<int>(buffer->stride(plane));
  }
  // The plane pointers are borrowed from the buffer, not copied; the owner reference keeps them
  // valid for as long as the picture exists.
  picture.owner = buffer;
  return picture;
}

}  // namespace

MirrorEncoder::MirrorEncoder(const Settings& settings, const Options& options) {
  try {
    video_ = platform::VideoEncoder::open(configFor(settings, options));
  } catch (const platform::VideoError& error) {
    throw EncoderError(error.step(), error.status());
  }
  queue_ = platform::DispatchQueue::create("mirror.encoder");
}

MirrorEncoder::~MirrorEncoder() = default;

MirrorEncoder::Choice MirrorEncoder::choose(const Settings& settings, const Options& options) {
  try {
    return platform::VideoEncoder::probe(configFor(settings, options));
  } catch (const platform::VideoError& error) {
    throw EncoderError(error.step(), error.status());
  }
}

const MirrorEncoder::Choice& MirrorEncoder::choice() const {
  return video_->choice();
}

const std::string& MirrorEncoder::codecName() const {
  return video_->choice().codecName;
}

void MirrorEncoder::encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
                           Handler handler) {
  // The null test comes first because the others dereference the buffer. A throw here happens
  // before anything is queued, so the handler is not called for that frame.
  if (!buffer || buffer->format() != platform::PixelFormat::yuv420p || buffer->width() != video_->width() ||
      buffer->height() != video_->height()) {
    throw EncoderError("encode", invalidArgument);
  }
  queue_->async(
      [video = video_, buffer = std::move(buffer), time, forceKeyFrame, handler = std::move(handler)] {
        // The weak reference is locked once and held to the end, so the began and ended calls
        // reach the same pacer, or neither is made if the capture has gone.
        const auto pacer = buffer->captureInfo().pacer.lock();
        if (pacer) pacer->consumerBegan(std::chrono::steady_clock::now());
        std::optional<EncodedFrame> result;
        try {
          // Without a unit, `result` stays empty and the handler still hears about the frame.
          if (auto unit = video->encode(pictureOf(buffer), time, forceKeyFrame)) {
            result = EncodedFrame{unit->isKeyFrame, std::move(unit->parameterSets), std::move(unit->data)};
          }
        } catch (const platform::VideoError& error) {
          // The encoder refused this frame: it reaches the handler as not encoded.
          platform::Logger("mirror.encoder").warning(std::string("a frame was not encoded: ") + error.what());
        }
        // Reached after a refused frame too, so each began call is matched. It comes before the
        // handler so that the handler's own time is not counted as encoding.
        if (pacer) pacer->consumerEnded(std::chrono::steady_clock::now());
        if (handler) handler(std::move(result));
      });
}

}  // namespace velmoria
