#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Video/EncodedAccessUnit.h"
#include "VelmoriaPlatform/Video/MediaTime.h"
#include "VelmoriaPlatform/Video/VideoEncoderChoice.h"
#include "VelmoriaPlatform/Video/VideoEncoderConfig.h"
#include "VelmoriaPlatform/Video/VideoPicture.h"

namespace velmoria::platform {

struct VideoEncoderState;

// A real-time HEVC encoder: 4:2:0 pictures in, one access unit out per
// picture before the next is taken. The encoders are tried in this order,
// each opened at the configured size and checked with one test picture
// before it is chosen: VA-API (hevc_vaapi on each render node), NVIDIA
// (hevc_nvenc, whose driver libavcodec loads at run time, tried only where
// the driver is installed), then libx265 tuned for zero latency with one
// frame thread. The choice is logged. Never reorders frames, makes key
// frames only when asked (the first picture is one), and a requested key
// frame is an IDR picture. Colour: BT.709, limited range, chroma location 0,
// stated in the stream's VUI. One thread at a time.
class VideoEncoder {
 public:
  // Throws VideoError: "create" (no encoder, bad frame size), "set <option>"
  // (an option refused, e.g. "set b" for the bit rate), "prepare" (the
  // encoder did not open or failed its test picture).
  static std::unique_ptr<VideoEncoder> open(const VideoEncoderConfig& config);
  // Which encoder open() would choose for `config`; throws as open() does.
  static VideoEncoderChoice probe(const VideoEncoderConfig& config);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  const VideoEncoderChoice& choice() const;
  int width() const;
  int height() const;

  // Encodes one picture of the encoder's size, reading its planes in place
  // (a hardware encoder uploads them). None when the encoder gave nothing
  // for it, or a key frame came without its parameter sets. Throws
  // VideoError("encode") when the picture has another size or no planes, or
  // the encoder refuses it.
  std::optional<EncodedAccessUnit> encode(const VideoPicture& picture, MediaTime time, bool forceKeyFrame);

 private:
  explicit VideoEncoder(std::unique_ptr<VideoEncoderState> state);
  std::unique_ptr<VideoEncoderState> state_;
};

}  // namespace velmoria::platform
