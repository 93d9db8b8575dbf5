#pragma once

#include <string>

namespace velmoria {

// How the platform encoder behind a MirrorEncoder is chosen and tuned; the
// defaults suit a host.
struct MirrorEncoderOptions {
  bool allowHardware = true;
  std::string softwareParams;  // extra libx265 parameters, e.g. for small single-threaded tests
};

}  // namespace velmoria
