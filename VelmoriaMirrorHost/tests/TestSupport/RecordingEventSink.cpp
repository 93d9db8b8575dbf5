/*
 * Records posted events and volume actions under one mutex, which also guards the volume a test
 * sets, so a session's threads and the test can use it together. Posting wakes `waitForPosted`,
 * while applying an action wakes nobody. Readers get copies, which later calls don't change.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/RecordingEventSink.h"

#include <algorithm>

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria::hosttest {

void RecordingEventSink::post(const std::vector<MirrorMacEvent>& events) {
  {
    std::lock_guard lock(mutex_);
    posted_.insert(posted_.end(), events.begin(), events.end());
  }
  changed_.notify_all();
}

MirrorVolumeSupport RecordingEventSink::volumeSupport() {
  std::lock_guard lock(mutex_);
  return support_;
}

std::optional<MirrorVolumeState> RecordingEventSink::volumeState() {
  std::lock_guard lock(mutex_);
  return state_;
}

bool RecordingEventSink::apply(MirrorVolumeAction action) {
  std::lock_guard lock(mutex_);
  applied_.push_back(action);
  // Even mute is refused when there is no state or no level, but the action has already been
  // recorded by then.
  if (!state_ || !state_->level) return false;
  switch (action) {
    case MirrorVolumeAction::mute:
      state_->muted = !state_->muted;
      break;
    case MirrorVolumeAction::increase:
      // Capped at 100: a step up from 98 gives 100, not 104.
      state_->level = static_cast<std::uint8_t>(std::min(100, *state_->level + 6));
      break;
    case MirrorVolumeAction::decrease:
      state_->level = static_cast<std::uint8_t>(std::max(0, *state_->level - 6));
      break;
  }
  return true;
}

void RecordingEventSink::setVolume(MirrorVolumeSupport support, std::optional<MirrorVolumeState> state) {
  std::lock_guard lock(mutex_);
  support_ = support;
  state_ = state;
}

std::vector<MirrorMacEvent> RecordingEventSink::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<MirrorVolumeAction> RecordingEventSink::applied() const {
  std::lock_guard lock(mutex_);
  return applied_;
}

bool RecordingEventSink::waitForPosted(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts single events since the last `clear`, not `post` calls, and gives false if `eventWait`
  // runs out first.
  return changed_.wait_for(lock, eventWait, [&] { return posted_.size() >= count; });
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  posted_.clear();
  applied_.clear();
}

}  // namespace velmoria::hosttest
