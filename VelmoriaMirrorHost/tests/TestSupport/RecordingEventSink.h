#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"

namespace velmoria::hosttest {

// An input sink that keeps what it is given, with a volume the test sets
// and that the actions change (one step of 6 for a level change). Thread-safe.
class RecordingEventSink : public MirrorEventSink {
 public:
  void post(const std::vector<MirrorMacEvent>& events) override;
  MirrorVolumeSupport volumeSupport() override;
  std::optional<MirrorVolumeState> volumeState() override;
  bool apply(MirrorVolumeAction action) override;

  void setVolume(MirrorVolumeSupport support, std::optional<MirrorVolumeState> state);
  std::vector<MirrorMacEvent> posted() const;
  std::vector<MirrorVolumeAction> applied() const;
  bool waitForPosted(std::size_t count) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<MirrorMacEvent> posted_;
  std::vector<MirrorVolumeAction> applied_;
  MirrorVolumeSupport support_{MirrorVolumeSupport::allowed, MirrorVolumeSupport::level,
                               MirrorVolumeSupport::mute};
  std::optional<MirrorVolumeState> state_ = MirrorVolumeState(50, false);
};

}  // namespace velmoria::hosttest
