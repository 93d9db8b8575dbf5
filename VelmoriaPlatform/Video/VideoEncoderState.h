#pragma once

// Internal to the video layer: what an open VideoEncoder holds, and the ways
// of opening one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Video/AvHandles.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"

namespace velmoria::platform {

struct VideoEncoderState {
  VideoEncoderChoice choice;
  av::Buffer device;  // hardware device context, when hardware
  av::CodecContext context;
  av::Packet packet;
  // A VA-API driver that cannot take planar 4:2:0 directly gets an NV12 copy.
  bool uploadsNv12 = false;
  SwsContext* toNv12 = nullptr;  // owned
  av::Frame nv12;
  std::int64_t lastPts = INT64_MIN;
  bool forceNextKeyFrame = false;
  bool lastWasKeyFrame = true;  // of the pictures encoded so far (none: true)

  ~VideoEncoderState();
};

// Sets what every encoder shares: size, frame rate, bit rate, no B-frames,
// an endless key-frame interval, one thread of libavcodec's own, and the
// colour description (BT.709, limited range, chroma location 0). Throws
// VideoError ("set framerate", "set b", ...).
void applyCommonSettings(AVCodecContext* context, const VideoEncoderConfig& config);

// Throws VideoError("create") for a size no encoder can take.
void checkSize(const VideoEncoderConfig& config);

// libx265 through libavcodec. Throws VideoError.
std::unique_ptr<VideoEncoderState> openSoftwareEncoder(const VideoEncoderConfig& config);

// hevc_vaapi on the first render node where it opens and passes its test
// picture; none otherwise, each reason added to `passedOver`.
std::unique_ptr<VideoEncoderState> openVaapiEncoder(const VideoEncoderConfig& config,
                                                    std::vector<std::string>& passedOver);

// hevc_nvenc where the NVIDIA driver is installed; none otherwise, the reason
// added to `passedOver`.
std::unique_ptr<VideoEncoderState> openNvencEncoder(const VideoEncoderConfig& config,
                                                    std::vector<std::string>& passedOver);

// Encodes one black picture as a key frame, after the last picture's time.
// Throws VideoError("encode").
std::optional<EncodedAccessUnit> encodeBlackKeyFrame(VideoEncoderState& state);

// Encodes one black picture and expects its packet at once; throws
// VideoError("prepare") when none comes. The next picture is then made a
// key frame, so that the stream a caller sees starts with one.
void checkWithTestPicture(VideoEncoderState& state);

// Submits `frame` (a picture in the encoder's software format) and takes the
// packet it yields, if any. Throws VideoError("encode").
std::optional<EncodedAccessUnit> encodeFrame(VideoEncoderState& state, AVFrame* frame);

}  // namespace velmoria::platform
