#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

namespace velmoria::platform {

struct VideoDecoderState;

// An HEVC decoder (libavcodec's "hevc") for frames in wire form: parameter
// sets without start codes and a sample of length-prefixed NAL units. Each
// frame yields its picture at once, converted to BGRA. One thread at a time.
class VideoDecoder {
 public:
  // Throws VideoError("create" / "prepare"). `threads` 1 decodes without
  // frame delay.
  explicit VideoDecoder(int threads = 1);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Decodes one frame. None when the decoder gave no picture for it yet.
  // Throws VideoError("decode", status) for a malformed sample or a frame
  // the decoder refuses (e.g. a delta frame before any key frame).
  std::optional<DecodedPicture> decode(const std::vector<Bytes>& parameterSets, ByteView sample);

 private:
  std::unique_ptr<VideoDecoderState> state_;
};

}  // namespace velmoria::platform
