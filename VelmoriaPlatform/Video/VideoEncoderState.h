#pragma once

// Internal to the video layer: what an open VideoEncoder holds, and the two
// ways of opening one.

#include <cstdint>
#include <memory>
#include <string>

#include "VelmoriaPlatform/Video/AvHandles.h"
#include "VelmoriaPlatform/Video/BgraToYuv.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"

namespace velmoria::platform {

struct VideoEncoderState {
  std::string codecName;
  bool hardware = false;
  av::Buffer device;  // hardware device context, when hardware
  av::CodecContext context;
  std::unique_ptr<BgraToYuv> converter;
  av::Frame picture;  // the converted picture, in the converter's format
  av::Packet packet;
  std::int64_t lastPts = INT64_MIN;
};

// Sets what every encoder shares: size, frame rate, bit rate, no B-frames,
// an endless key-frame interval and the BT.709 limited-range colour
// description. Throws VideoError ("set framerate", "set b", ...).
void applyCommonSettings(AVCodecContext* context, const VideoEncoderConfig& config);

// libx265 through libavcodec. Throws VideoError.
std::unique_ptr<VideoEncoderState> openSoftwareEncoder(const VideoEncoderConfig& config);

// A hardware HEVC encoder on the first usable VA-API render node; none when
// there is no such device or it does not open (logged through `onLog`).
std::unique_ptr<VideoEncoderState> openHardwareEncoder(const VideoEncoderConfig& config,
                                                       const VideoEncoder::LogHandler& onLog);

}  // namespace velmoria::platform
