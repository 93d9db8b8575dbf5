#pragma once

#include <cstdint>
#include <string>

namespace velmoria::platform {

// One monitor the desktop shares through the portal: its PipeWire node, and
// where it lies in the desktop's layout (logical pixels, the desktop's own
// origin), as the portal describes it. `id` is the portal's name for the
// stream (empty when it gives none).
struct PortalStream {
  std::uint32_t nodeId = 0;
  std::string id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const PortalStream&) const = default;
};

}  // namespace velmoria::platform
