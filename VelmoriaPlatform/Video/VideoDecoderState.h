#pragma once

// Internal to the video layer: what a VideoDecoder holds, and its VA-API
// helpers.

#include <optional>
#include <string>

#include "VelmoriaPlatform/Video/AvHandles.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"

namespace velmoria::platform {

struct VideoDecoderState {
  av::Buffer device;  // VA-API device context, when hardware
  av::CodecContext context;
  av::Frame frame;
  av::Packet packet;
};

// A VA-API device context on the first render node that opens; none when
// there is no such node or none opens (logged through `onLog`).
struct HardwareDecoderDevice {
  av::Buffer device;
  std::string node;
};
std::optional<HardwareDecoderDevice> openHardwareDecoderDevice(const VideoDecoder::LogHandler& onLog);

// The decoder's format choice: VA-API surfaces when a device is attached and
// offered, else the first software format. libavcodec asks again without
// VA-API when the device cannot decode the stream.
AVPixelFormat chooseDecoderFormat(AVCodecContext* context, const AVPixelFormat* formats);

// The picture of a VA-API surface in memory (NV12), with `surface`'s
// properties. Throws VideoError("decode", status).
av::Frame downloadSurface(const AVFrame* surface);

}  // namespace velmoria::platform
