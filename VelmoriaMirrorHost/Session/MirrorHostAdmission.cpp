/*
 * Holds new connections until one of them speaks, and closes those that fail, stay silent or lose
 * out. add() lists a channel, starts its deadline and then the channel itself; from there its
 * state changes, its messages and the deadline all come back here and look the channel up in
 * candidates_. A message goes to spoke_, and the session answers by calling adopted() or by
 * leaving the channel waiting. There is no lock, so every call must come on the queue.
 */
#include "VelmoriaMirrorHost/Session/MirrorHostAdmission.h"

#include <algorithm>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

std::shared_ptr<MirrorHostAdmission> MirrorHostAdmission::create(Parts parts) {
  return std::shared_ptr<MirrorHostAdmission>(new MirrorHostAdmission(std::move(parts)));
}

MirrorHostAdmission::MirrorHostAdmission(Parts parts)
    : queue_(std::move(parts.queue)), timers_(std::move(parts.timers)), spoke_(std::move(parts.spoke)) {}

MirrorHostAdmission::~MirrorHostAdmission() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostAdmission");
}

void MirrorHostAdmission::add(const std::shared_ptr<MirrorHostChannel>& channel) {
  if (closed_) return channel->cancel();
  if (candidates_.size() >= maxSilentCandidates) {
    // The oldest silent connection gives way, so a flood of connections that
    // never speak cannot keep the viewer out; one that completed the
    // handshake (it holds the session's values) only when every other did too.
    auto giving = std::find_if(candidates_.begin(), candidates_.end(),
                               [](const Candidate& candidate) { return !candidate.handshakeDone; });
    if (giving == candidates_.end()) giving = candidates_.begin();
    platform::Logger("mirror.host")
        .info("Silent connection from " + giving->channel->endpointDescription() + " dropped");
    drop(giving->channel);
  }
  std::weak_ptr<MirrorHostAdmission> weak = weak_from_this();
  // Weak, because the channel stores these handlers: a strong pointer would make it keep itself
  // alive.
  std::weak_ptr<MirrorHostChannel> weakChannel = channel;
  Candidate candidate{channel, timers_(queue_, [weak, weakChannel] {
                        if (auto self = weak.lock()) self->overdue(weakChannel);
                      })};
  // Runs from before start(), so the ten seconds include the handshake: one that takes 4 leaves 6
  // to speak.
  candidate.deadline->schedule(candidateTimeLimit);
  candidates_.push_back(std::move(candidate));
  channel->setStateHandler([weak, weakChannel](const platform::NetConnectionState& state) {
    auto self = weak.lock();
    auto channel = weakChannel.lock();
    if (self && channel) self->stateChanged(channel, state);
  });
  channel->setMessageHandler([weak, weakChannel](MirrorMessage message) {
    auto self = weak.lock();
    auto channel = weakChannel.lock();
    if (self && channel) self->message(channel, std::move(message));
  });
  // Started last, when the handlers are set and the candidate is listed; message() would ignore a
  // channel not yet in candidates_.
  channel->start();
}

void MirrorHostAdmission::adopted(const std::shared_ptr<MirrorHostChannel>& adopted) {
  // Set before the others are closed, so that an add() or message arriving meanwhile is turned
  // away.
  closed_ = true;
  closeAllBut(adopted);
}

void MirrorHostAdmission::close() {
  closed_ = true;
  closeAllBut(nullptr);
}

void MirrorHostAdmission::closeAllBut(const std::shared_ptr<MirrorHostChannel>& kept) {
  // The list is emptied first and the loop walks its own copy, so a call back into this object
  // cannot disturb the iteration.
  for (const Candidate& candidate : std::exchange(candidates_, {})) {
    candidate.deadline->cancel();
    // The kept channel loses its deadline but keeps its handlers, which by now are the session's
    // own.
    if (candidate.channel == kept) continue;
    candidate.channel->setStateHandler(nullptr);
    candidate.channel->setMessageHandler(nullptr);
    candidate.channel->cancel();
  }
}

bool MirrorHostAdmission::waiting(const std::shared_ptr<MirrorHostChannel>& channel) const {
  return std::any_of(candidates_.begin(), candidates_.end(),
                     [&](const Candidate& candidate) { return candidate.channel == channel; });
}

void MirrorHostAdmission::drop(std::shared_ptr<MirrorHostChannel> channel) {  // by value: the entry goes
  const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                  [&](const Candidate& candidate) { return candidate.channel == channel; });
  if (found != candidates_.end()) {
    found->deadline->cancel();
    candidates_.erase(found);
  }
  // A channel no longer listed is closed all the same. The handlers go first, so the cancellation
  // does not come back through stateChanged().
  channel->setStateHandler(nullptr);
  channel->setMessageHandler(nullptr);
  channel->cancel();
}

void MirrorHostAdmission::overdue(const std::weak_ptr<MirrorHostChannel>& weakChannel) {
  auto channel = weakChannel.lock();
  // The deadline may fire when its channel has already been dropped or adopted; then there is
  // nothing left to do.
  if (!channel || !waiting(channel)) return;
  platform::Logger("mirror.host")
      .info("Connection from " + channel->endpointDescription() + " sent nothing in time; dropped");
  drop(channel);
}

void MirrorHostAdmission::stateChanged(const std::shared_ptr<MirrorHostChannel>& channel,
                                       const platform::NetConnectionState& state) {
  if (state.isReady()) {
    for (Candidate& candidate : candidates_) {
      // The deadline runs on: a finished handshake protects against giving way to newcomers, not
      // against silence.
      if (candidate.channel == channel) candidate.handshakeDone = true;
    }
    return;
  }
  if (state.isFailed() || state.isCancelled()) drop(channel);
}

void MirrorHostAdmission::message(const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message) {
  if (closed_ || !waiting(channel)) return;
  // The candidate stays listed and its deadline running while spoke_ decides. If it is not
  // adopted, its next message comes here again.
  if (spoke_) spoke_(channel, std::move(message));
}

}  // namespace velmoria
