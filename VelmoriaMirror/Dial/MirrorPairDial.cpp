/*
 * Drives a dial from start to its single outcome, while the legs of each round are opened and
 * watched by the class's other methods. Public calls hop onto the queue; startOnQueue arms the
 * timeout and opens the first round. A refused round leads to changeRound, which tears it down and
 * schedules reopen with a new stamp, and a second call ends the dial as forgotten. Every ending
 * goes through finish, and finished_ and round_ turn late work away.
 */
#include "VelmoriaMirror/Dial/MirrorPairDial.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

namespace velmoria {

std::shared_ptr<MirrorPairDial> MirrorPairDial::create(Parameters parameters) {
  // The constructor dereferences the optional unchecked, so it must be filled here. An empty list
  // that was passed explicitly is kept, and starting then fails at once.
  if (!parameters.endpoints) parameters.endpoints = parameters.pair.endpoints();
  return std::shared_ptr<MirrorPairDial>(new MirrorPairDial(std::move(parameters)));
}

// parameters_ is built from pair_, as parameters.pair has been moved from by then; this relies on
// pair_ being declared before parameters_.
MirrorPairDial::MirrorPairDial(Parameters parameters)
    : pair_(std::move(parameters.pair)),
      endpoints_(std::move(*parameters.endpoints)),
      display_(parameters.display),
      showAll_(parameters.showAll),
      viewing_(parameters.viewing),
      quality_(parameters.quality),
      formByte_(parameters.formByte),
      name_(std::move(parameters.name)),
      queue_(std::move(parameters.queue)),
      timeout_(parameters.timeout),
      lookup_(std::move(parameters.lookup)),
      settings_(std::move(parameters.settings)),
      parameters_(MirrorTransport::parametersForList({pair_.sessionValues()})),
      attempt_(std::move(parameters.attempt)) {}

MirrorPairDial::~MirrorPairDial() {
  // An owner that drops an unfinished dial without cancelling it: its
  // connections would otherwise keep running (and keep the queue alive).
  // Only thread-safe calls here; the last reference may go on any thread.
  for (Leg& leg : legs_) {
    if (leg.lookup) leg.lookup->cancel();
    if (leg.channel) leg.channel->cancel();
  }
  for (Cancel* cancel : {&cancelTimeout_, &cancelRoundChange_, &cancelReopen_}) {
    if (*cancel) (*cancel)();
  }
}

void MirrorPairDial::start(Done done) {
  queue_->async([weak = weak_from_this(), done = std::move(done)]() mutable {
    if (auto self = weak.lock()) self->startOnQueue(std::move(done));
  });
}

void MirrorPairDial::cancel() {
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->cancelOnQueue();
  });
}

void MirrorPairDial::cancelOnQueue() {
  if (!queue_->isCurrent()) {
    std::fputs("MirrorPairDial::cancelOnQueue called off the dial's queue\n", stderr);
    std::abort();
  }
  if (finished_) return;
  // Cleared first, so that finish tears everything down but has no handler to call.
  done_ = nullptr;
  finish(Outcome::failed());
}

void MirrorPairDial::startOnQueue(Done done) {
  // Cancelled before it could start: nothing may be opened any more.
  if (finished_) return;
  // Stored before the started_ check, so a second start replaces the handler without dialling
  // again.
  done_ = std::move(done);
  if (started_) return;
  started_ = true;
  if (endpoints_.empty()) return finish(Outcome::failed());
  cancelTimeout_ = after(timeout_, [](MirrorPairDial& self) { self.timedOut(); });
  openRound();
}

void MirrorPairDial::timedOut() {
  if (finished_) return;
  cancelTimeout_ = nullptr;
  // changeRound resets refused_, so only a refusal in the current round counts here.
  finish(refused_ ? Outcome::forgotten() : Outcome::failed());
}

void MirrorPairDial::changeRoundAfterDelay(std::uint64_t round) {
  if (finished_ || round != round_) return;
  cancelRoundChange_ = nullptr;
  changeRound();
}

void MirrorPairDial::changeRound() {
  if (finished_) return;
  // A second refused round is final: round 0 may lead to round 1, never to round 2.
  if (confirmed_) return finish(Outcome::forgotten());

  refused_ = false;
  confirmed_ = true;
  lost_.clear();
  // Raised before the legs go, so callbacks still carrying the old number no longer match.
  ++round_;
  dropLegs(nullptr);
  // The round can change before its delay has run out; the pending timer is then stopped.
  if (cancelRoundChange_) std::exchange(cancelRoundChange_, nullptr)();
  attempt_ = newAttempt();
  cancelReopen_ =
      after(settings_.reopenDelay, [round = round_](MirrorPairDial& self) { self.reopen(round); });
}

void MirrorPairDial::reopen(std::uint64_t round) {
  if (finished_ || round != round_) return;
  cancelReopen_ = nullptr;
  openRound();
}

void MirrorPairDial::finish(Outcome outcome, const std::shared_ptr<MirrorChannel>& handedOver) {
  if (finished_) return;
  // Set before the teardown and the handler, so a nested finish returns at once.
  finished_ = true;
  for (Cancel* cancel : {&cancelTimeout_, &cancelRoundChange_, &cancelReopen_}) {
    if (*cancel) std::exchange(*cancel, nullptr)();
  }
  dropLegs(handedOver);
  // Released before the call: the handler may drop the dial.
  Done done = std::move(done_);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  done_ = nullptr;
  if (done) done(std::move(outcome));
}

void MirrorPairDial::dropLegs(const std::shared_ptr<MirrorChannel>& handedOver) {
  std::vector<Leg> legs = std::move(legs_);
  legs_.clear();
  for (Leg& leg : legs) {
    if (leg.lookup) leg.lookup->cancel();
    if (!leg.channel) continue;
    leg.channel->onMessage = nullptr;
    leg.channel->onState = nullptr;
    // The handed-over channel loses its handlers like the others but keeps running for its new
    // owner.
    if (leg.channel != handedOver) leg.channel->cancel();
  }
}

MirrorPairDial::Cancel MirrorPairDial::after(Seconds delay, std::function<void(MirrorPairDial&)> work) {
  auto guarded = [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  };
  if (settings_.schedule) return settings_.schedule(delay, std::move(guarded));
  auto item =
      queue_->after(std::chrono::duration_cast<platform::DispatchDuration>(delay), std::move(guarded));
  return [item] { item->cancel(); };
}

}  // namespace velmoria
