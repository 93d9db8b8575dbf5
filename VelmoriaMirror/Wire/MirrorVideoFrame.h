#pragma once

#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// One encoded HEVC frame. A key frame carries the VPS, SPS and PPS (raw NAL
// units without start codes, in that order); `sample` holds the frame's
// other NAL units, each behind a 4-byte big-endian length.
struct MirrorVideoFrame {
  bool isKeyFrame = false;
  std::vector<Bytes> parameterSets;
  Bytes sample;

  bool operator==(const MirrorVideoFrame&) const = default;
};

}  // namespace velmoria
