#pragma once

#include <cstdint>
#include <string>

namespace velmoria::platform {

// What a VideoEncoder is opened with.
struct VideoEncoderConfig {
  int width = 0;
  int height = 0;
  std::int64_t framesPerSecond = 60;
  std::int64_t bitsPerSecond = 20'000'000;
  // Kept for the callers' settings: every encoder always runs in its
  // low-latency configuration (no lookahead, one picture in, one out).
  bool lowLatency = true;
  // Try the hardware encoders first; false goes straight to the software one.
  bool allowHardware = true;
  // Extra "key=value:..." parameters for the software encoder, appended after
  // its own, so they win (tests use "pools=none:frame-threads=1").
  std::string softwareParams;

  bool operator==(const VideoEncoderConfig&) const = default;
};

}  // namespace velmoria::platform
