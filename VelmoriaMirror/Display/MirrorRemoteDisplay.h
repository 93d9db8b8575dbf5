#pragma once

#include <cstdint>
#include <string>

namespace velmoria {

// One host display: its identifier (never 0 in a valid list), its place in
// the host's global display coordinates, its size in points, and its name.
struct MirrorRemoteDisplay {
  std::uint32_t id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool isMain = false;
  bool isBuiltIn = false;
  std::string name;

  bool operator==(const MirrorRemoteDisplay&) const = default;
};

}  // namespace velmoria
