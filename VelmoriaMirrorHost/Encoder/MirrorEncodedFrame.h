#pragma once

#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The result of encoding one frame: a key frame with the stream's VPS, SPS
// and PPS, or a delta frame without them; `data` holds the frame's other NAL
// units, each behind a 4-byte big-endian length.
struct MirrorEncodedFrame {
  bool isKeyFrame = false;
  std::vector<Bytes> parameterSets;
  Bytes data;

  bool operator==(const MirrorEncodedFrame&) const = default;
};

}  // namespace velmoria
