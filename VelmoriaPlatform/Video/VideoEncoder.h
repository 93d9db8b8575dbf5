#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaPlatform/Video/BgraImage.h"
#include "VelmoriaPlatform/Video/EncodedAccessUnit.h"
#include "VelmoriaPlatform/Video/MediaTime.h"
#include "VelmoriaPlatform/Video/VideoEncoderConfig.h"

namespace velmoria::platform {

struct VideoEncoderState;

// A real-time HEVC encoder: BGRA pictures in, one access unit out per picture
// before the next is taken. Opens a hardware encoder when a usable device
// exists (VA-API render node), else libx265 tuned for zero latency. Never
// reorders frames, makes key frames only when asked (the first picture is
// one), and a requested key frame is an IDR picture. Colour: BT.709, limited
// range, stated in the stream's VUI. One thread at a time.
class VideoEncoder {
 public:
  using LogHandler = std::function<void(const std::string&)>;

  // Throws VideoError: "create" (no encoder, bad frame size), "set <option>"
  // (an option refused, e.g. "set b" for the bit rate), "prepare" (the encoder
  // did not open). `onLog` hears which encoder was chosen and why a hardware
  // one was passed over.
  static std::unique_ptr<VideoEncoder> open(const VideoEncoderConfig& config, const LogHandler& onLog = {});
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // libavcodec's name of the encoder in use ("libx265", "hevc_vaapi").
  const std::string& codecName() const;
  bool isHardware() const;
  int width() const;
  int height() const;

  // Converts and encodes one picture (scaled when its size differs from the
  // encoder's). None when the encoder gave nothing for it, or a key frame
  // came without its parameter sets. Throws VideoError("encode") when the
  // picture is empty or the encoder refuses it.
  std::optional<EncodedAccessUnit> encode(const BgraImage& image, MediaTime time, bool forceKeyFrame);

  // The two halves of encode, for measuring them apart.
  void convert(const BgraImage& image);
  std::optional<EncodedAccessUnit> encodeConverted(MediaTime time, bool forceKeyFrame);

 private:
  explicit VideoEncoder(std::unique_ptr<VideoEncoderState> state);
  std::unique_ptr<VideoEncoderState> state_;
};

}  // namespace velmoria::platform
