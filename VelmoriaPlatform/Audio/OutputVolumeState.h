#pragma once

#include <string>

namespace velmoria::platform {

// The default output sink as last read: its level as a fraction of the
// normal (100 %) volume, 0.5 being 50 %, and whether it is muted. The level
// may exceed 1 when the sink was amplified past 100 % by another program.
struct OutputVolumeState {
  std::string sinkName;
  double level = 0;
  bool muted = false;

  bool operator==(const OutputVolumeState&) const = default;
};

}  // namespace velmoria::platform
