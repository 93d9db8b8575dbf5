#pragma once

#include <cstdint>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The stream a viewer's decoder was made for: the parameter sets (VPS, SPS,
// PPS) of the key frame that built it and the picture size they give, the
// conformance window cropped off. Two formats are the same stream exactly
// when their parameter sets are byte for byte equal.
struct MirrorVideoFormat {
  std::vector<Bytes> parameterSets;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool sameStream(const std::vector<Bytes>& sets) const { return parameterSets == sets; }
  bool operator==(const MirrorVideoFormat&) const = default;
};

}  // namespace velmoria
