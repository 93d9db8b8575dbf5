#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Session/MirrorInputBlock.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The volume service of a host session towards one viewer: once the viewer
// subscribes, it hears the output's support and state at once and then only
// their changes, read after a change of control, after a volume key and
// every two seconds; its requests are carried out while it may act (see
// actionsAllowed()) and each is answered with a result.
//
// Everything runs on `queue` (the host session's); the sink is read and
// changed on `volumeQueue` only, whose jobs hold this object weakly and hop
// back to `queue` with what they read.
class MirrorHostVolume : public std::enable_shared_from_this<MirrorHostVolume> {
 public:
  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;        // the host session's ("mirror.host")
    std::shared_ptr<platform::DispatchQueue> volumeQueue;  // the process's volume queue
    std::shared_ptr<MirrorEventSink> sink;                 // none: nothing is supported
    std::shared_ptr<const MirrorInputBlock> inputBlock;    // the session's
    bool controlled = false;                               // the viewer holds control at first
    MirrorSessionTimers timers;
  };

  static std::shared_ptr<MirrorHostVolume> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostVolume();
  MirrorHostVolume(const MirrorHostVolume&) = delete;
  MirrorHostVolume& operator=(const MirrorHostVolume&) = delete;

  // The adopted connection, held weakly.
  void setChannel(const std::shared_ptr<MirrorHostChannel>& channel);
  // The session streams: requests may be carried out from now on.
  void streamingStarted();
  // On every change of control; the output is read again.
  void setControlled(bool controlled);
  // A volume message of the viewer.
  void handle(const MirrorVolumeMessage& message);
  // Reads the output again and tells a subscriber what changed (after a volume key).
  void update();
  // The session stops: no poll, nothing sent from now on.
  void detach();

 private:
  explicit MirrorHostVolume(Parts parts);

  // Subscribed, in control, streaming and not blocked.
  bool actionsAllowed() const;
  void publish(MirrorVolumeSupport support, std::optional<MirrorVolumeState> state);
  void finishAction(std::uint32_t id, bool succeeded, MirrorVolumeSupport support,
                    std::optional<MirrorVolumeState> state);
  void send(const MirrorVolumeMessage& message) const;

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<platform::DispatchQueue> volumeQueue_;
  const std::shared_ptr<MirrorEventSink> sink_;
  const std::shared_ptr<const MirrorInputBlock> inputBlock_;
  const MirrorSessionTimers timers_;

  std::weak_ptr<MirrorHostChannel> channel_;  // none before adoption and after detach()
  bool controlled_;
  bool streaming_ = false;
  std::shared_ptr<MirrorSessionTimer> monitor_;  // set once subscribed
  std::optional<MirrorVolumeSupport> advertised_;
  std::optional<MirrorVolumeState> sentState_;
};

}  // namespace velmoria
