/*
 * Puts volume-key jobs on a dispatch queue under two limits kept behind one lock: a bound on
 * waiting presses and a flag for an outstanding repeat. An accepted job captures the shared state,
 * not this object, and updates it as it runs.
 */
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"

#include "VelmoriaMirrorHost/Input/MirrorVolumeQueue.h"

namespace velmoria {

const std::shared_ptr<MirrorVolumeJobs>& MirrorVolumeJobs::shared() {
  static const auto* jobs =
      new std::shared_ptr<MirrorVolumeJobs>(std::make_shared<MirrorVolumeJobs>(mirrorVolumeQueue()));
  return *jobs;
}

MirrorVolumeJobs::MirrorVolumeJobs(std::shared_ptr<platform::DispatchQueue> queue,
                                   std::size_t maxWaitingPresses)
    : queue_(std::move(queue)), maxWaitingPresses_(maxWaitingPresses), state_(std::make_shared<State>()) {}

bool MirrorVolumeJobs::queuePress(std::function<void()> job) {
  {
    std::lock_guard lock(state_->lock);
    if (state_->waitingPresses >= maxWaitingPresses_) return false;
    ++state_->waitingPresses;
  }
  queue_->async([state = state_, job = std::move(job)] {
    {
      std::lock_guard lock(state->lock);
      // Given back before the job runs, so a press counts while it waits, not while it runs: with
      // a bound of 16, one may run while 16 wait.
      --state->waitingPresses;
    }
    job();
  });
  return true;
}

bool MirrorVolumeJobs::queueRepeat(std::function<void()> job) {
  {
    std::lock_guard lock(state_->lock);
    if (state_->volumeBusy) return false;
    state_->volumeBusy = true;
  }
  queue_->async([state = state_, job = std::move(job)] {
    job();
    // Cleared after the job, so a repeat arriving during it is refused.
    std::lock_guard lock(state->lock);
    state->volumeBusy = false;
  });
  return true;
}

bool MirrorVolumeJobs::volumeBusy() const {
  std::lock_guard lock(state_->lock);
  return state_->volumeBusy;
}

}  // namespace velmoria
