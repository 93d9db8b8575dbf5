/*
 * Opens a channel to every address of the session at once and hands the first suitable one, or
 * null, to `done`. start() and cancel() only hop onto queue_, where the state lives. Channel
 * states feed pick_, whose decisions act() turns into a grace timer, a winner or giving up. Every
 * outcome passes through finish() or cancelOnQueue(), which set finished_ so that late events are
 * ignored.
 */
#include "VelmoriaMirror/Race/MirrorRace.h"

#include <algorithm>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

namespace velmoria {

using platform::NetConnectionState;

std::shared_ptr<MirrorRace> MirrorRace::create(MirrorSessionValues values,
                                               std::shared_ptr<platform::DispatchQueue> queue, Timing timing,
                                               Schedule schedule) {
  return std::shared_ptr<MirrorRace>(
      new MirrorRace(std::move(values), std::move(queue), timing, std::move(schedule)));
}

MirrorRace::MirrorRace(MirrorSessionValues values, std::shared_ptr<platform::DispatchQueue> queue,
                       Timing timing, Schedule schedule)
    : values_(std::move(values)),
      queue_(std::move(queue)),
      timeout_(timing.timeout),
      grace_(timing.grace),
      schedule_(
          schedule ? std::move(schedule)
                   : Schedule([weakQueue = std::weak_ptr(queue_)](Seconds delay, std::function<void()> work) {
                       // The timer source holds the queue weakly. Once the queue is gone the work
                       // never runs, and the caller still gets a callable that does nothing.
                       auto queue = weakQueue.lock();
                       if (!queue) return Cancel([] {});
                       auto item = queue->after(std::chrono::duration_cast<platform::DispatchDuration>(delay),
                                                std::move(work));
                       return Cancel([item] { item->cancel(); });
                     })) {}

void MirrorRace::start(Done done) {
  // A race released before this block runs is not started, and its `done` is never called.
  queue_->async([weak = weak_from_this(), done = std::move(done)]() mutable {
    if (auto self = weak.lock()) self->startOnQueue(std::move(done));
  });
}

void MirrorRace::cancel() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->cancelOnQueue();
  });
}

void MirrorRace::startOnQueue(Done done) {
  done_ = std::move(done);
  // With no addresses, `done` gets null before any channel or timer exists.
  if (values_.addresses.empty()) return finish(nullptr);

  for (const std::string& address : values_.addresses) {
    channels_.push_back(MirrorChannel::create(values_, address, queue_));
  }
  pick_ = MirrorRacePick{};
  pick_.count = channels_.size();
  refused_.assign(channels_.size(), false);

  // Every channel exists, and the pick knows their count, before the first starts.
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    // The index i names the same address in channels_, refused_ and pick_, so the three must keep
    // the same order and size.
    channels_[i]->onState = [weak = weak_from_this(), i](const NetConnectionState& state) {
      if (auto self = weak.lock()) self->stateChanged(i, state);
    };
    channels_[i]->start();
  }
  cancelTimeout_ = after(timeout_, &MirrorRace::timedOut);
}

void MirrorRace::stateChanged(std::size_t index, const NetConnectionState& state) {
  if (finished_) return;
  if (index < refused_.size()) {
    const platform::NetError* error = state.error();
    // Overwritten on every state change, so only the latest state counts: an address that was
    // refused and then moves to another state is no longer marked.
    refused_[index] =
        state.isWaiting() && error != nullptr && error->kind == platform::NetError::Kind::connectionRefused;
  }
  // A waiting channel matches neither branch. It stays in the race until it becomes ready, fails,
  // or a timer ends the race.
  if (state.isReady()) {
    act(pick_.markReady(index));
  } else if (state.isFailed() || state.isCancelled()) {
    act(pick_.markFailed(index));
  }
}

void MirrorRace::act(const MirrorRacePick::Decision& decision) {
  using Decision = MirrorRacePick::Decision;
  // A decision that matches none of the three cases changes nothing, and the race waits for the
  // next event.
  if (std::holds_alternative<Decision::StartGrace>(decision.value)) {
    cancelGrace_ = after(grace_, &MirrorRace::graceExpired);
  } else if (std::holds_alternative<Decision::GiveUp>(decision.value)) {
    finish(nullptr);
  } else if (const auto* winner = std::get_if<Decision::Winner>(&decision.value)) {
    finish(channels_.at(winner->index));
  }
}

void MirrorRace::graceExpired() {
  if (finished_) return;
  // The timer has already fired, so its handle is dropped and stopTimers() has nothing to cancel
  // for it.
  cancelGrace_ = nullptr;
  act(pick_.graceExpired());
}

void MirrorRace::timedOut() {
  if (finished_) return;
  cancelTimeout_ = nullptr;
  finish(nullptr);
}

void MirrorRace::finish(
    std::shared_ptr<MirrorChannel> winner) {  // NOLINT(performance-unnecessary-value-param)
  // Set first, so that a state change raised while the losers are cancelled returns at the top of
  // stateChanged().
  finished_ = true;
  // No winner with {true, true} gives true, with {true, false} false. The empty check is needed
  // because all_of over an empty range is true, which would report refusals when there was no
  // address.
  everyAddressRefused_ =
      !winner && !refused_.empty() && std::all_of(refused_.begin(), refused_.end(), [](bool r) { return r; });
  stopTimers();
  for (const auto& channel : channels_) {
    // The winner is neither cancelled nor stripped of its handler. Until the receiver replaces
    // that handler, its calls end at the finished_ check.
    if (channel == winner) continue;
    channel->onState = nullptr;
    channel->cancel();
  }
  channels_.clear();
  // Released before the call: `done` may drop the race or start another.
  Done done = std::move(done_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  done_ = nullptr;
  if (done) done(winner);
}

// Unlike finish(), this drops `done` without calling it, so a cancelled race reports nothing.
void MirrorRace::cancelOnQueue() {
  if (finished_) return;
  finished_ = true;
  stopTimers();
  for (const auto& channel : channels_) channel->cancel();
  channels_.clear();
  done_ = nullptr;
}

void MirrorRace::stopTimers() {
  // The exchange empties the member before the cancel function runs, so a second call finds
  // nothing to cancel.
  if (cancelTimeout_) std::exchange(cancelTimeout_, nullptr)();
  if (cancelGrace_) std::exchange(cancelGrace_, nullptr)();
}

// The pending timer holds the race weakly, so it does not keep a released race alive, and firing
// afterwards does nothing.
MirrorRace::Cancel MirrorRace::after(Seconds delay, void (MirrorRace::*handler)()) {
  return schedule_(delay, [weak = weak_from_this(), handler] {
    if (auto self = weak.lock()) (self.get()->*handler)();
  });
}

}  // namespace velmoria
