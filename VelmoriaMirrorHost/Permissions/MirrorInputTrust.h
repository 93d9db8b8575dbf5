#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria::platform {
class DispatchQueue;
class MainQueue;
}  // namespace velmoria::platform

namespace velmoria {

// Whether input may be posted, as an observable flag that is read again every
// `interval` while watching, so that the interface notices a permission that
// is given or withdrawn. Lives on the main thread: every call, and every
// callback, happens there. The periodic reads themselves run off the main
// thread (they ask the display, which may be slow to answer), on the
// scheduling the owner hands in.
class MirrorInputTrust : public std::enable_shared_from_this<MirrorInputTrust> {
 public:
  using Read = std::function<bool()>;

  // Where the watch runs.
  struct Scheduling {
    // Runs `work` off the main thread once `delay` has passed; the reads
    // happen there.
    std::function<void(std::chrono::nanoseconds delay, std::function<void()> work)> offMain;
    // Runs `work` on the main thread; the answers are published there.
    std::function<void(std::function<void()>)> onMain;
  };

  // Reads on `readQueue`, publishes on `main`. Neither is kept alive by the
  // scheduling: once the owner releases the queue, the watch stops.
  static Scheduling queueScheduling(const std::shared_ptr<platform::DispatchQueue>& readQueue,
                                    const std::shared_ptr<platform::MainQueue>& main);

  // Calls `read` once, here, for the first value; nothing runs yet.
  static std::shared_ptr<MirrorInputTrust> create(std::chrono::nanoseconds interval, Read read,
                                                  Scheduling scheduling);

  bool isTrusted() const { return isTrusted_; }
  bool isWatching() const { return watch_ != nullptr; }

  // Announced when `isTrusted` changes; a read that gives the current value
  // tells nobody. Any number of listeners subscribe(); a listener may end
  // subscriptions, its own included, or release the watcher while told.
  const ObservationRegistrar onChange;

  // Starts reading (at once, then every `interval` after the previous read
  // ended) or stops. Starting while watching does nothing; stopping and
  // starting again begins a fresh round with an immediate read. Releasing the
  // object ends a round at its next wake.
  void setWatching(bool on);

 private:
  struct Round {
    std::atomic<bool> cancelled{false};
  };

  MirrorInputTrust(std::chrono::nanoseconds interval, Read read, Scheduling scheduling);
  void scheduleRead(const std::shared_ptr<Round>& round, std::chrono::nanoseconds delay);
  void setTrusted(bool trusted);

  bool isTrusted_ = false;
  const Read read_;
  const std::chrono::nanoseconds interval_;
  const Scheduling scheduling_;
  std::shared_ptr<Round> watch_;
};

}  // namespace velmoria
