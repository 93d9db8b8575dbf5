#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

namespace velmoria::platform {

struct VideoDecoderState;

// What a VideoDecoder is made with.
struct VideoDecoderOptions {
  // Threads decoding one picture. 1: the caller's thread alone. More:
  // libavcodec's slice threads, which share a picture only where the stream
  // gives them something to share (wavefront rows behind entry points; a
  // picture is one slice), and then hand rows over at every step. 0: one
  // thread, which decodes the host's streams fastest at every size a host
  // sends (up to 3072 pixels wide), the more so on a loaded machine
  // (ViewerDecodeBench compares the choices). Frame threads are never used:
  // each would hold a picture back by one frame.
  int threads = 0;
  // Decode on the first VA-API render node that opens; software otherwise,
  // and whenever the device cannot decode the stream.
  bool allowHardware = true;
};

// An HEVC decoder (libavcodec's "hevc") for frames in wire form: parameter
// sets without start codes and a sample of NAL units, each behind a 4-byte
// big-endian length. Low delay: every frame yields its own picture at once,
// never reordered. Pictures stay YUV 4:2:0. One thread at a time.
class VideoDecoder {
 public:
  using LogHandler = std::function<void(const std::string&)>;

  // A decoder that learns its stream from the parameter sets of key frames.
  // Throws VideoError("create" / "prepare").
  explicit VideoDecoder(const VideoDecoderOptions& options = {}, const LogHandler& onLog = {});

  // A decoder made for the stream that these parameter sets (VPS, SPS, PPS)
  // describe, whose picture size is known at once. Throws VideoError:
  // "format" when the sets cannot be parsed or describe no picture; "create"
  // or "prepare" when no decoder can be made for them.
  VideoDecoder(const std::vector<Bytes>& parameterSets, const VideoDecoderOptions& options = {},
               const LogHandler& onLog = {});

  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The picture size the sequence parameter set gives, its conformance
  // window cropped off; 0 until parameter sets have been seen.
  int width() const;
  int height() const;
  // True when a VA-API device is attached (the stream may still fall back to
  // software when the device cannot decode it).
  bool isHardware() const;

  // Decodes one frame, after `parameterSets` (empty for most frames). Returns
  // the frame's own picture, or none when the decoder gave none for it.
  // Throws VideoError("decode", status) when the frame cannot be shown: an
  // empty sample or one whose NAL lengths run past its end (nothing past the
  // sample is ever read), a frame the decoder refuses, a picture flagged
  // corrupt or with decode errors, or one that is not 8-bit YUV 4:2:0.
  std::optional<DecodedPicture> decode(const std::vector<Bytes>& parameterSets, ByteView sample);

 private:
  std::unique_ptr<VideoDecoderState> state_;
};

}  // namespace velmoria::platform
