/*
 * Acts as the viewer's end of the volume exchange: sending a message or firing the poll also
 * settles the queues, so `heard` can be read right after. The rig is held by reference and must
 * outlive this object.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/VolumeSubscriber.h"

#include <chrono>
#include <utility>
#include <variant>

namespace velmoria::hosttest {

using namespace std::chrono_literals;

VolumeSubscriber::VolumeSubscriber(HostSessionRig& rig, std::shared_ptr<FakeHostChannel> channel)
    : rig_(rig), channel_(std::move(channel)) {}

void VolumeSubscriber::deliver(MirrorVolumeMessage message) {
  channel_->deliver(MirrorMessage::volume(std::move(message)));
  settle();
}

void VolumeSubscriber::settle() {
  // Each queue may hand work to the other, so they are drained in turn; the last pass runs what
  // the volume queue posted back.
  for (int round = 0; round < 3; ++round) {
    rig_.settle();
    hosttest::settle(rig_.volumeQueue);
  }
  rig_.settle();
}

int VolumeSubscriber::poll() {
  // Timers are matched by their times alone, a two-second first delay and interval.
  const int fired = rig_.timers.fireMatching(
      [](const auto& info) { return info.first == 2s && info.interval == std::chrono::nanoseconds(2s); });
  settle();
  return fired;
}

std::vector<MirrorVolumeMessage> VolumeSubscriber::heard() {
  std::vector<MirrorVolumeMessage> found;
  const auto sent = channel_->sent();
  for (std::size_t index = seen_; index < sent.size(); ++index) {
    if (const auto* volume = std::get_if<MirrorMessage::Volume>(&sent[index].value))
      found.push_back(volume->message);
  }
  // Moves past messages of other kinds too, so none is examined twice.
  seen_ = sent.size();
  return found;
}

}  // namespace velmoria::hosttest
