#pragma once

#include <chrono>

namespace velmoria::platform {

// How a ScreenStream delivers: frames of exactly width × height pixels (the
// picture scaled to fill them), at most one per `minimumFrameInterval`, the
// pointer drawn in when `showsCursor`, and no new frame while `queueDepth`
// frames are still held by receivers (the change is grabbed once one is
// released, at the next interval). X reports no pointer motion as damage, so
// with `showsCursor` the pointer is looked at once per interval.
struct ScreenStreamConfiguration {
  int width = 0;
  int height = 0;
  std::chrono::nanoseconds minimumFrameInterval = std::chrono::nanoseconds(16'666'667);
  bool showsCursor = true;
  int queueDepth = 3;
};

}  // namespace velmoria::platform
