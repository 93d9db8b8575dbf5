#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"

namespace velmoria::hosttest {

// A viewer on a fake channel of a rig's session, as far as the volume goes:
// it sends volume messages, tells the volume messages it heard, and drives
// the session's queues and its volume poll by hand.
class VolumeSubscriber {
 public:
  VolumeSubscriber(HostSessionRig& rig, std::shared_ptr<FakeHostChannel> channel);

  // Sends `message`, then lets the session answer it.
  void deliver(MirrorVolumeMessage message);
  // Lets the volume queue and the session's queue run what they were given.
  void settle();
  // Fires the session's volume poll; how many timers fired.
  int poll();
  // The volume messages sent since the last call.
  std::vector<MirrorVolumeMessage> heard();

 private:
  HostSessionRig& rig_;
  const std::shared_ptr<FakeHostChannel> channel_;
  std::size_t seen_ = 0;
};

}  // namespace velmoria::hosttest
