#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

// The volume-key jobs of the process on the volume queue. A repeat of a held
// volume key is taken only while no other repeat is queued or running
// (`volumeBusy`), so repeats that come faster than the sound server answers
// are dropped rather than piled up. Presses are all taken, up to a bound of
// presses waiting at once, so that a viewer cannot queue work without limit.
// Thread-safe.
class MirrorVolumeJobs {
 public:
  static constexpr std::size_t defaultMaxWaitingPresses = 16;

  // The jobs of the process, on mirrorVolumeQueue().
  static const std::shared_ptr<MirrorVolumeJobs>& shared();

  explicit MirrorVolumeJobs(std::shared_ptr<platform::DispatchQueue> queue,
                            std::size_t maxWaitingPresses = defaultMaxWaitingPresses);

  // Queues the job of a key press; false when too many presses wait already.
  bool queuePress(std::function<void()> job);
  // Queues the job of a repeat; false while another repeat is queued or running.
  bool queueRepeat(std::function<void()> job);

  bool volumeBusy() const;
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

 private:
  struct State {
    std::mutex lock;
    bool volumeBusy = false;
    std::size_t waitingPresses = 0;
  };

  std::shared_ptr<platform::DispatchQueue> queue_;
  std::size_t maxWaitingPresses_;
  std::shared_ptr<State> state_;  // shared with queued jobs, which may outlive this object
};

}  // namespace velmoria
