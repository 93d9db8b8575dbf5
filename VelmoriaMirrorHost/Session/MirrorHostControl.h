#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"
#include "VelmoriaMirrorHost/Input/MirrorInputTranslator.h"
#include "VelmoriaMirrorHost/Session/MirrorInputBlock.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"
#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}
class MirrorHostVolume;

// Control and input of a host session: whether the viewer holds control,
// the viewer's input events translated and posted to the sink while it does
// (routed to the display under the pointer when all displays are composed),
// the keys and buttons it holds, released when control goes or the session
// stops, and the repeat of the key held last, made here at the user's
// repeat rate.
//
// Everything runs on `queue` (the host session's), the repeat timer too.
class MirrorHostControl : public std::enable_shared_from_this<MirrorHostControl> {
 public:
  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;  // the host session's ("mirror.host")
    std::shared_ptr<MirrorEventSink> sink;           // none: input is never posted
    // False on a desktop that takes no input: the viewer is never given control.
    bool controlOffered = true;
    std::shared_ptr<const MirrorInputBlock> inputBlock;  // the session's
    std::shared_ptr<MirrorHostVolume> volume;            // told after a volume key
    // The user's key-repeat setting, read whenever a repeat starts; none: X's defaults.
    std::function<platform::KeyRepeatSettings()> keyRepeat;
    std::shared_ptr<platform::Clock> clock;  // uptime stamps the events
    MirrorSessionTimers timers;
  };
  // Where the captured picture lies in global display points, asked while
  // an event is handled; none: the event is dropped.
  using Place = std::function<std::optional<MirrorRect>()>;

  static std::shared_ptr<MirrorHostControl> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostControl();
  MirrorHostControl(const MirrorHostControl&) = delete;
  MirrorHostControl& operator=(const MirrorHostControl&) = delete;

  bool allowsInput() const { return sink_ != nullptr; }
  bool controlOffered() const { return controlOffered_; }
  bool controlled() const { return controlled_; }

  // Gives or takes control; false when nothing changed (the same value, or
  // control that is not offered). Taking it releases what the viewer held.
  bool setControlled(bool controlled);
  // The picture streams from now on: input is posted from then.
  void streamingStarted() { streaming_ = true; }
  // All displays are composed in `layout`: positions are fractions of it.
  void compose(MirrorCompositeLayout layout) { layout_ = std::move(layout); }
  // An input event of the viewer; dropped without a word while it may not act.
  void handle(const MirrorInputEvent& event, const Place& place);
  // Lets go of every held key and button and stops the repeat.
  void releaseHeld();

 private:
  explicit MirrorHostControl(Parts parts);

  bool isBlocked() const { return inputBlock_->isBlocked(); }
  std::optional<std::pair<MirrorInputEvent, MirrorRect>> locateCompositePoint(const MirrorInputEvent& event);
  void post(const std::vector<MirrorMacEvent>& events);
  void scheduleRepeat();
  void repeatKey();

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<MirrorEventSink> sink_;
  const bool controlOffered_;
  const std::shared_ptr<const MirrorInputBlock> inputBlock_;
  const std::shared_ptr<MirrorHostVolume> volume_;
  const std::function<platform::KeyRepeatSettings()> keyRepeat_;
  const std::shared_ptr<platform::Clock> clock_;
  const MirrorSessionTimers timers_;

  bool controlled_;
  bool streaming_ = false;
  std::optional<MirrorCompositeLayout> layout_;
  std::optional<MirrorCompositeLayout::Location> lastTile_;
  bool pointerInGap_ = false;
  bool scrollAccepted_ = false;
  MirrorInputTranslator translator_{{.interval = 0.5, .distance = 5.0}};
  std::shared_ptr<MirrorSessionTimer> repeatTimer_;
  std::optional<std::uint16_t> repeatingKey_;
};

}  // namespace velmoria
