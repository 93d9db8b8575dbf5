#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmoria::platform {

// Which HEVC encoder a VideoEncoder runs, and what that means for the
// pictures it is given.
struct VideoEncoderChoice {
  enum class Kind { vaapi, nvenc, software };

  // The long edge the software encoder keeps up with in real time on a
  // desktop machine (3072 × 1920 gives it about 14 frames per second).
  static constexpr int softwareLongEdgeLimit = 1920;

  Kind kind = Kind::software;
  std::string codecName;  // libavcodec's: "hevc_vaapi", "hevc_nvenc", "libx265"
  std::string device;     // the render node of a VA-API encoder
  // Each encoder tried before this one, and why it was passed over.
  std::vector<std::string> passedOver;

  bool isHardware() const { return kind != Kind::software; }
  // The longest edge pictures for this encoder should have: none for a
  // hardware encoder, softwareLongEdgeLimit for the software one.
  std::optional<int> maxLongEdge() const;
  // The choice in one line, for the log.
  std::string description() const;
};

}  // namespace velmoria::platform
