#pragma once

#include <cstdint>

namespace velmoria {

// What an encoder is made for; fixed for its life (a new size or rate means
// a new encoder).
struct MirrorEncoderSettings {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t framesPerSecond = 0;
  std::int64_t bitsPerSecond = 0;
  bool lowLatency = false;

  bool operator==(const MirrorEncoderSettings&) const = default;
};

}  // namespace velmoria
