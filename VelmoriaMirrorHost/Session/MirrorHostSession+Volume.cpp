/*
 * Serves the viewer's volume messages and keeps it informed of the host's volume. A subscribe
 * creates the polling timer, and that timer's presence enables the rest. Each poll and each
 * requested change hops to the volume queue, where the sink is used, and the reading hops back to
 * the session's queue to be compared with what was last sent. Session members are touched on the
 * session's queue alone.
 */
#include <chrono>
#include <utility>

#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

namespace {

using namespace std::chrono_literals;

constexpr auto volumePollInterval = 2s;
constexpr auto volumePollLeeway = 300ms;

struct VolumeReading {
  MirrorVolumeSupport support;
  std::optional<MirrorVolumeState> state;
};

// On the volume queue. Without a sink there is nothing the host can do.
VolumeReading readVolume(const std::shared_ptr<MirrorEventSink>& sink) {
  if (!sink) return {};
  return {sink->volumeSupport(), sink->volumeState()};
}

}  // namespace

void MirrorHostSession::handleVolume(const MirrorVolumeMessage& message) {
  if (std::holds_alternative<MirrorVolumeMessage::Subscribe>(message.value)) {
    // A repeated subscribe keeps the running timer and triggers no extra reading.
    if (volumeMonitor_) return;
    volumeMonitor_ = makeTimer(&MirrorHostSession::updateVolumeMonitoring);
    volumeMonitor_->schedule(volumePollInterval, std::chrono::nanoseconds(volumePollInterval),
                             volumePollLeeway);
    // The first reading is taken now instead of one 2 s interval later.
    return updateVolumeMonitoring();
  }
  const auto* request = std::get_if<MirrorVolumeMessage::Request>(&message.value);
  if (!request) return;  // support, result and state travel the other way
  // Taken when the request arrives: one refused here stays refused, even if control is given while
  // it waits.
  const bool allowedNow = volumeAllowed();
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  volumeQueue_->async([weak, queue, sink = input_, action = request->action, id = request->id, allowedNow] {
    bool allowed = false;
    auto target = queue.lock();
    // The volume queue blocks on the session's queue here, so the session's queue must never wait
    // for the volume queue, or both would deadlock.
    if (allowedNow && target) {
      // Asked again: control may have moved while the request waited here.
      target->sync([&] {
        auto self = weak.lock();
        allowed = self && self->volumeAllowed();
      });
    }
    bool succeeded = false;
    if (allowed && sink && sink->volumeSupport().allows(action)) succeeded = sink->apply(action);
    // Read after the attempt, so that the reading includes its effect. A refused request is read
    // and answered too.
    VolumeReading reading = readVolume(sink);
    if (!target) return;
    target->async([weak, id, succeeded, reading] {
      if (auto self = weak.lock()) self->finishVolumeAction(id, succeeded, reading.support, reading.state);
    });
  });
}

bool MirrorHostSession::volumeAllowed() const {
  return volumeMonitor_ && controlled_ && encoder_ && source_ && !isInputBlocked();
}

// After a subscribe, on every change of control, after a volume key, and on every poll.
void MirrorHostSession::updateVolumeMonitoring() {
  if (!volumeMonitor_) return;
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  volumeQueue_->async([weak, queue, sink = input_] {
    VolumeReading reading = readVolume(sink);
    if (auto target = queue.lock()) {
      target->async([weak, reading] {
        if (auto self = weak.lock()) self->publishVolume(reading.support, reading.state);
      });
    }
  });
}

void MirrorHostSession::publishVolume(MirrorVolumeSupport support, std::optional<MirrorVolumeState> state) {
  if (!volumeMonitor_) return;
  if (advertisedVolume_ != support) {
    advertisedVolume_ = support;
    send(MirrorMessage::volume(MirrorVolumeMessage::support(support)));
  }
  // An unreadable state is an unknown level, not muted; it is not the first thing sent.
  if (!state && !sentVolumeState_) return;
  // If a known level was sent and the next reading is empty, (nullopt, false) goes out once;
  // further empty readings compare equal and send nothing.
  const MirrorVolumeState current = state.value_or(MirrorVolumeState(std::nullopt, false));
  if (sentVolumeState_ == current) return;
  sentVolumeState_ = current;
  send(MirrorMessage::volume(MirrorVolumeMessage::state(current)));
}

void MirrorHostSession::finishVolumeAction(std::uint32_t id, bool succeeded, MirrorVolumeSupport support,
                                           std::optional<MirrorVolumeState> state) {
  // Support and state go first, so the viewer already has the new level when the result arrives.
  publishVolume(support, state);
  send(MirrorMessage::volume(MirrorVolumeMessage::result(id, succeeded)));
}

}  // namespace velmoria
