#pragma once

#include <memory>
#include <string>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderOptions.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"
#include "VelmoriaPlatform/Video/VideoEncoderChoice.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
class VideoEncoder;
}  // namespace platform

// The host's HEVC encoder: frames (4:2:0 of exactly the settings' size, as
// a capture delivers them) go to an encoder thread of its own, which reads
// their planes in place and hands each frame's result to its handler there,
// in submission order. While it works on a frame it tells the frame's
// capture (through its pacer) so that the next grab is timed to it. Key
// frames come only when asked for (and on the first frame), as IDR pictures
// with their parameter sets. Encoders are tried in order, VA-API, NVIDIA,
// then libx265, each checked with a test picture; the choice is logged.
class MirrorEncoder : public MirrorHostEncoding {
 public:
  using Settings = MirrorEncoderSettings;
  using EncoderError = MirrorEncoderError;
  using EncodedFrame = MirrorEncodedFrame;
  using Options = MirrorEncoderOptions;
  using Choice = platform::VideoEncoderChoice;

  // Throws EncoderError: "create", "set <option>" or "prepare".
  explicit MirrorEncoder(const Settings& settings, const Options& options = {});
  ~MirrorEncoder() override;
  MirrorEncoder(const MirrorEncoder&) = delete;
  MirrorEncoder& operator=(const MirrorEncoder&) = delete;

  // Throws EncoderError("encode") for a frame that is not 4:2:0 of the
  // encoder's size.
  void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
              Handler handler) override;

  const Choice& choice() const;
  // libavcodec's name of the encoder in use.
  const std::string& codecName() const;

  // The encoder a MirrorEncoder for `settings` would run, found the same way
  // (opened and checked, then closed). A host asks once, before it starts
  // capturing, to cap the capture's long edge for the software encoder
  // (Choice::maxLongEdge). Throws EncoderError as the constructor does.
  static Choice choose(const Settings& settings, const Options& options = {});

 private:
  std::shared_ptr<platform::VideoEncoder> video_;  // shared with the frames queued on `queue_`
  std::shared_ptr<platform::DispatchQueue> queue_;
};

}  // namespace velmoria
