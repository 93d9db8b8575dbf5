#pragma once

#include <functional>
#include <memory>

#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"
#include "VelmoriaMirrorHost/Input/MirrorOutputDevice.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeJobs.h"

namespace velmoria::platform {
class InputPosting;
}

namespace velmoria {

// The host's input sink: posts mouse, wheel, key and text events to the
// display through the input layer, and turns the three volume keys (72 up,
// 73 down, 74 mute) into volume actions on the volume queue instead of key
// events. Everything that acts on the volume is allowed only while input
// posting is permitted, asked afresh each time.
//
// X has no modifier flags on an event: modifiers are the modifier keys held
// down, which the translator posts as keys, so the flags of the events are
// not posted. Click counts are not posted either: X clients count clicks
// themselves from the timing of the presses.
class MirrorEventPoster : public MirrorEventSink, public std::enable_shared_from_this<MirrorEventPoster> {
 public:
  // The services a poster works with; HostServices::makeEventPoster() hands
  // in the application's.
  struct Parts {
    std::shared_ptr<platform::InputPosting> input;  // none: input events are dropped
    std::shared_ptr<MirrorOutputDevice> output;     // none: there is no output device
    std::function<bool()> inputPostingAllowed;      // none: never allowed
    std::shared_ptr<MirrorVolumeJobs> volumeJobs;   // none: MirrorVolumeJobs::shared()
  };

  // The steps of one volume-key press or repeat.
  static constexpr double volumeStep = 1.0 / 16;
  // Text goes to the display in pieces of at most this many UTF-16 units.
  static constexpr std::size_t textChunkUnits = 20;

  static std::shared_ptr<MirrorEventPoster> make(Parts parts);

  void post(const std::vector<MirrorMacEvent>& events) override;
  MirrorVolumeSupport volumeSupport() override;
  std::optional<MirrorVolumeState> volumeState() override;
  bool apply(MirrorVolumeAction action) override;

 private:
  explicit MirrorEventPoster(Parts parts);

  void postMouse(const MirrorMacEvent::Mouse& mouse);
  void postKey(const MirrorMacEvent::Key& key);
  void volumeKey(MirrorVolumeAction action, bool isRepeat);
  bool allowed() const { return parts_.inputPostingAllowed && parts_.inputPostingAllowed(); }

  Parts parts_;
};

}  // namespace velmoria
