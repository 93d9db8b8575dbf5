/*
 * Serves volume messages across two queues: permissions, remembered values and sending stay on the
 * session's queue, while the sink is read and changed on the volume queue. A subscribe creates the
 * repeating timer, and the presence of that timer is what later steps take as being subscribed.
 * Polls and finished requests both end in publish(), which compares a reading with what was last
 * sent and sends the differences. detach() drops the timer, the remembered values and the channel,
 * so a job that comes back afterwards finds nothing to send to.
 */
#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"

#include <chrono>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"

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

// Not make_shared: the constructor is private, and weak_from_this() works only once a shared_ptr
// owns the object.
std::shared_ptr<MirrorHostVolume> MirrorHostVolume::create(Parts parts) {
  return std::shared_ptr<MirrorHostVolume>(new MirrorHostVolume(std::move(parts)));
}

MirrorHostVolume::MirrorHostVolume(Parts parts)
    : queue_(std::move(parts.queue)),
      volumeQueue_(std::move(parts.volumeQueue)),
      sink_(std::move(parts.sink)),
      inputBlock_(std::move(parts.inputBlock)),
      timers_(parts.timers ? std::move(parts.timers) : mirrorDispatchTimers()),
      controlled_(parts.controlled) {}

// Volume jobs lock their weak reference only inside blocks run on this queue, so a last reference
// they hold is released here too.
MirrorHostVolume::~MirrorHostVolume() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostVolume");
}

void MirrorHostVolume::setChannel(const std::shared_ptr<MirrorHostChannel>& channel) {
  channel_ = channel;
}

void MirrorHostVolume::streamingStarted() {
  streaming_ = true;
}

void MirrorHostVolume::setControlled(bool controlled) {
  controlled_ = controlled;
  update();
}

void MirrorHostVolume::send(const MirrorVolumeMessage& message) const {
  if (auto channel = channel_.lock()) channel->send(MirrorMessage::volume(message));
}

void MirrorHostVolume::handle(const MirrorVolumeMessage& message) {
  if (std::holds_alternative<MirrorVolumeMessage::Subscribe>(message.value)) {
    if (monitor_) return;
    // The timer is owned through monitor_, so a strong capture in its handler would keep this
    // object alive in a cycle.
    monitor_ = timers_(queue_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->update();
    });
    // The first poll can wait a full interval because update() reads at once; monitor_ must be set
    // before that call, which otherwise returns early.
    monitor_->schedule(volumePollInterval, std::chrono::nanoseconds(volumePollInterval), volumePollLeeway);
    return update();
  }
  const auto* request = std::get_if<MirrorVolumeMessage::Request>(&message.value);
  if (!request) return;  // support, result and state travel the other way
  // Decided on arrival as well: a request refused now stays refused even if control is gained
  // while it waits.
  const bool allowedNow = actionsAllowed();
  std::weak_ptr<MirrorHostVolume> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  volumeQueue_->async([weak, queue, sink = sink_, action = request->action, id = request->id, allowedNow] {
    bool allowed = false;
    auto target = queue.lock();
    // The volume queue blocks on the session's queue here, so work on the session's queue must
    // never wait for the volume queue, or both deadlock.
    if (allowedNow && target) {
      // Asked again: control may have moved while the request waited here.
      target->sync([&] {
        auto self = weak.lock();
        allowed = self && self->actionsAllowed();
      });
    }
    bool succeeded = false;
    if (allowed && sink && sink->volumeSupport().allows(action)) succeeded = sink->apply(action);
    // Read after the action, so the values sent back include its effect; a refused request also
    // gets this reading and a result of false.
    VolumeReading reading = readVolume(sink);
    if (!target) return;
    target->async([weak, id, succeeded, reading] {
      if (auto self = weak.lock()) self->finishAction(id, succeeded, reading.support, reading.state);
    });
  });
}

bool MirrorHostVolume::actionsAllowed() const {
  return monitor_ && controlled_ && streaming_ && !inputBlock_->isBlocked();
}

// After a subscribe, on every change of control, after a volume key, and on every poll.
void MirrorHostVolume::update() {
  if (!monitor_) return;
  std::weak_ptr<MirrorHostVolume> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  volumeQueue_->async([weak, queue, sink = sink_] {
    VolumeReading reading = readVolume(sink);
    if (auto target = queue.lock()) {
      target->async([weak, reading] {
        if (auto self = weak.lock()) self->publish(reading.support, reading.state);
      });
    }
  });
}

void MirrorHostVolume::publish(MirrorVolumeSupport support, std::optional<MirrorVolumeState> state) {
  if (!monitor_) return;
  // An empty advertised_ differs from every support value, so the first reading after a subscribe
  // is sent, even when nothing is supported.
  if (advertised_ != support) {
    advertised_ = support;
    send(MirrorVolumeMessage::support(support));
  }
  // An unreadable state is an unknown level, not muted; it is not the first thing sent.
  if (!state && !sentState_) return;
  // After a known level, the first unreadable reading sends an unknown level; the next one equals
  // sentState_ and sends nothing.
  const MirrorVolumeState current = state.value_or(MirrorVolumeState(std::nullopt, false));
  if (sentState_ == current) return;
  sentState_ = current;
  send(MirrorVolumeMessage::state(current));
}

void MirrorHostVolume::finishAction(std::uint32_t id, bool succeeded, MirrorVolumeSupport support,
                                    std::optional<MirrorVolumeState> state) {
  // Any changed state is sent ahead of the result that answers the request.
  publish(support, state);
  send(MirrorVolumeMessage::result(id, succeeded));
}

void MirrorHostVolume::detach() {
  if (auto monitor = std::exchange(monitor_, nullptr)) monitor->cancel();
  advertised_.reset();
  sentState_.reset();
  channel_.reset();
}

}  // namespace velmoria
