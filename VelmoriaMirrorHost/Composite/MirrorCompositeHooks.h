#pragma once

#include <functional>
#include <memory>

#include "VelmoriaPlatform/Capture/PixelBufferPool.h"
#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTime.h"

namespace velmoria {

// Where a composition takes its time and its canvas memory from; tests
// replace them to move time by hand and to run out of memory.
struct MirrorCompositeHooks {
  // Runs `work` on `queue` once `delay` has passed. Default: queue.after.
  using Schedule = std::function<void(platform::DispatchQueue& queue, platform::DispatchDuration delay,
                                      std::function<void()> work)>;

  // Uptime of canvases, for the frame interval. Default: the system clock.
  std::shared_ptr<platform::Clock> clock;
  Schedule schedule;
  // Memory of canvas buffers. Default: the pool's zeroed heap memory.
  platform::PixelBufferPool::Allocate allocateCanvas;
};

}  // namespace velmoria
