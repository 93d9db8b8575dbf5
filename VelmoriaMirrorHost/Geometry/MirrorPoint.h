#pragma once

namespace velmoria {

// A point of double-precision numbers.
struct MirrorPoint {
  double x = 0;
  double y = 0;

  bool operator==(const MirrorPoint&) const = default;
};

}  // namespace velmoria
