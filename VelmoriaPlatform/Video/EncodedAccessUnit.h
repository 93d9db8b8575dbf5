#pragma once

#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One encoded HEVC picture in the form the wire carries: on a key frame the
// VPS, SPS and PPS as raw NAL units without start codes, in that order; in
// `data` the picture's other NAL units, each behind a 4-byte big-endian
// length. A delta frame has no parameter sets.
struct EncodedAccessUnit {
  bool isKeyFrame = false;
  std::vector<Bytes> parameterSets;
  Bytes data;

  bool operator==(const EncodedAccessUnit&) const = default;
};

}  // namespace velmoria::platform
