#pragma once

#include <memory>
#include <optional>

#include "VelmoriaMirror/Wire/MirrorVideoFrame.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"

namespace velmoria {

// What decoding one frame gave: its picture, or none when it cannot be shown.
struct MirrorDecoderOutput {
  std::optional<platform::DecodedPicture> picture;
};

// One decoder of MirrorViewerDecoder, used on its decode queue only once
// made. After a frame that cannot be shown every delta frame is refused
// until a key frame decodes again, since it would build on a damaged or
// missing picture.
class MirrorDecoderWorker {
 public:
  explicit MirrorDecoderWorker(std::unique_ptr<platform::VideoDecoder> decoder);

  MirrorDecoderOutput decode(const MirrorVideoFrame& frame);

 private:
  std::unique_ptr<platform::VideoDecoder> decoder_;
  // A new decoder starts at its key frame.
  bool awaitingKeyFrame_ = true;
  platform::Logger log_{"mirror.viewer"};
};

}  // namespace velmoria
