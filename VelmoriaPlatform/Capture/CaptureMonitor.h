#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmoria::platform {

// A RandR 1.5 monitor as the server reports it: its name (and the atom that
// holds it), its rectangle on the root window in pixels, whether it is the
// primary monitor, and the names of the outputs that show it.
struct CaptureMonitor {
  std::uint32_t atom = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool isPrimary = false;
  std::vector<std::string> outputNames;

  bool operator==(const CaptureMonitor&) const = default;
};

}  // namespace velmoria::platform
