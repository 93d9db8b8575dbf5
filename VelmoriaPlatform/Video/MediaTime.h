#pragma once

#include <cstdint>

namespace velmoria::platform {

// A presentation time as a rational number of seconds: value / timescale.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;

  bool operator==(const MediaTime&) const = default;
};

}  // namespace velmoria::platform
