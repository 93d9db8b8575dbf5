#pragma once

// The small record a MirrorHostSession keeps of its capture; shared by the
// session's source files only.

#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"

namespace velmoria {

// The one start of a capture, and what waits for it to end (the stop).
// Touched on the session's queue only, where the capture's completions
// arrive; it outlives the session when a stop is still on its way.
struct MirrorHostSession::CaptureRun {
  std::shared_ptr<MirrorHostCapturing> capture;
  bool startEnded = false;
  std::vector<std::function<void()>> afterStart;

  void whenStartEnded(std::function<void()> work) {
    if (startEnded) return work();
    afterStart.push_back(std::move(work));
  }
  void startHasEnded() {
    startEnded = true;
    for (auto& work : std::exchange(afterStart, {})) work();
  }
};

}  // namespace velmoria
