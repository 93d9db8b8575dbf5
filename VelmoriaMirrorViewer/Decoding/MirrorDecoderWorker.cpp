#include "VelmoriaMirrorViewer/Decoding/MirrorDecoderWorker.h"

#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria {

MirrorDecoderWorker::MirrorDecoderWorker(std::unique_ptr<platform::VideoDecoder> decoder)
    : decoder_(std::move(decoder)) {}

MirrorDecoderOutput MirrorDecoderWorker::decode(const MirrorVideoFrame& frame) {
  if (awaitingKeyFrame_ && !frame.isKeyFrame) return {};
  std::string failure;
  try {
    if (auto picture = decoder_->decode({}, frame.sample)) {
      awaitingKeyFrame_ = false;
      return {std::move(picture)};
    }
    failure = "no picture";
  } catch (const platform::VideoError& error) {
    failure = error.what();
  }
  // Said once per run of lost frames: the ones after it wait for a key frame.
  if (!awaitingKeyFrame_)
    log_.warning("HEVC frame cannot be shown (" + failure + "); waiting for a key frame");
  awaitingKeyFrame_ = true;
  return {};
}

}  // namespace velmoria
