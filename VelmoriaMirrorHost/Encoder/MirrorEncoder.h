#pragma once

#include <memory>
#include <string>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderOptions.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
class VideoEncoder;
}  // namespace platform

// The host's HEVC encoder: frames go to an encoder thread of its own, and
// each frame's result reaches its handler there, in submission order. Key
// frames come only when asked for (and on the first frame), as IDR pictures
// with their parameter sets. A hardware encoder is used when one is usable,
// otherwise libx265; the choice is logged.
class MirrorEncoder : public MirrorHostEncoding {
 public:
  using Settings = MirrorEncoderSettings;
  using EncoderError = MirrorEncoderError;
  using EncodedFrame = MirrorEncodedFrame;

  using Options = MirrorEncoderOptions;

  // Throws EncoderError: "create", "set <option>" or "prepare".
  explicit MirrorEncoder(const Settings& settings, const Options& options = {});
  ~MirrorEncoder() override;
  MirrorEncoder(const MirrorEncoder&) = delete;
  MirrorEncoder& operator=(const MirrorEncoder&) = delete;

  void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
              Handler handler) override;

  // libavcodec's name of the encoder in use.
  const std::string& codecName() const;

 private:
  std::shared_ptr<platform::VideoEncoder> video_;  // shared with the frames queued on `queue_`
  std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace velmoria
