#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"

#include <cerrno>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria {

namespace {

// libavutil's AVERROR(EINVAL), without its headers.
constexpr std::int32_t invalidArgument = -EINVAL;

}  // namespace

MirrorEncoder::MirrorEncoder(const Settings& settings, const Options& options) {
  platform::VideoEncoderConfig config;
  config.width = settings.width;
  config.height = settings.height;
  config.framesPerSecond = settings.framesPerSecond;
  config.bitsPerSecond = settings.bitsPerSecond;
  config.lowLatency = settings.lowLatency;
  config.allowHardware = options.allowHardware;
  config.softwareParams = options.softwareParams;
  try {
    video_ = platform::VideoEncoder::open(config, options.onLog);
  } catch (const platform::VideoError& error) {
    throw EncoderError(error.step(), error.status());
  }
  queue_ = platform::DispatchQueue::create("mirror.encoder");
}

MirrorEncoder::~MirrorEncoder() = default;

const std::string& MirrorEncoder::codecName() const {
  return video_->codecName();
}

void MirrorEncoder::encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
                           Handler handler) {
  if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) throw EncoderError("encode", invalidArgument);
  queue_->async(
      [video = video_, buffer = std::move(buffer), time, forceKeyFrame, handler = std::move(handler)] {
        const platform::BgraImage image{buffer->data(), buffer->width(), buffer->height(),
                                        static_cast<int>(buffer->stride())};
        std::optional<EncodedFrame> result;
        try {
          if (auto unit = video->encode(image, time, forceKeyFrame)) {
            result = EncodedFrame{unit->isKeyFrame, std::move(unit->parameterSets), std::move(unit->data)};
          }
        } catch (const platform::VideoError&) {
          // The encoder refused this frame: it reaches the handler as not encoded.
        }
        if (handler) handler(std::move(result));
      });
}

}  // namespace velmoria
