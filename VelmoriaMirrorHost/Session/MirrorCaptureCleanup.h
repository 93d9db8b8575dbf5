#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

// The stop of a host session's capture, running on: it finishes once the
// capture's start has ended and its stop has completed, with the stop's
// error when it failed. Thread-safe; whoever stops a session may wait for
// it or be called when it finishes.
class MirrorCaptureCleanup {
 public:
  using Outcome = MirrorCaptureResult;
  using Handler = std::function<void(const Outcome& outcome)>;

  // Calls `handler` once with the outcome: at once, on this thread, when
  // already finished; otherwise on the thread that finishes it.
  void whenFinished(Handler handler);
  // Waits at most `timeout` for the outcome; none when it has not come.
  std::optional<Outcome> wait(std::chrono::nanoseconds timeout);
  std::optional<Outcome> outcome() const;

  // For the session: the end of the stop. Only the first call counts.
  void finish(const Outcome& outcome);

 private:
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<Outcome> outcome_;
  std::vector<Handler> handlers_;
};

}  // namespace velmoria
