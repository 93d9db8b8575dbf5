#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaPlatform/Dispatch/DispatchTime.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// A timer of a host session (idle refresh, key repeat, volume poll,
// candidate and clipboard deadlines): its handler runs on the queue it was
// made for, first after a delay, then every interval (once when none).
// schedule() replaces an earlier schedule; park() keeps the timer but lets it
// never fire until scheduled again; after cancel() the handler is not called
// again. Called on the timer's queue, each takes effect at once.
class MirrorSessionTimer {
 public:
  virtual ~MirrorSessionTimer() = default;

  virtual void schedule(platform::DispatchDuration first,
                        std::optional<platform::DispatchDuration> interval = std::nullopt,
                        platform::DispatchDuration leeway = platform::DispatchDuration::zero()) = 0;
  virtual void park() = 0;
  virtual void cancel() = 0;
};

// Makes the timers of a session: idle until scheduled, the handler run on
// `queue`. Sessions take one from their owner, so that tests can move time
// by hand.
using MirrorSessionTimers = std::function<std::shared_ptr<MirrorSessionTimer>(
    const std::shared_ptr<platform::DispatchQueue>& queue, std::function<void()> handler)>;

// Timers of the queue itself (DispatchQueue::makeTimer).
MirrorSessionTimers mirrorDispatchTimers();

}  // namespace velmoria
