/*
 * Accepts loopback connections keyed by the given session values and turns those that introduce
 * themselves suitably into pair candidates. Handlers on the queue fill the shared lists and
 * counters, and the test thread waits on them through waitForCandidate() and waitForHeld(). The
 * constructor returns after the listener's first state report, with the bound port put into the
 * values a client connects with.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/PairCandidateSource.h"

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria::hosttest {

PairCandidateSource::PairCandidateSource(const MirrorSessionValues& values)
    : queue_(platform::DispatchQueue::create("mirror.host.pairs")), clientValues_(values) {
  // Port 0 lets the system pick a free one, which can be read only after the listener has started.
  listener_ = platform::NetListener::create(MirrorTransport::parameters(values), 0, "127.0.0.1");
  Collected<bool> states;
  listener_->setStateHandler(
      [add = states.adder()](const platform::NetListenerState& state) { add(state.isReady()); });
  // Weak, so the listener's handler doesn't keep the shared state alive; a connection that comes
  // after it went is dropped.
  listener_->setNewConnectionHandler([weak = std::weak_ptr<Shared>(shared_),
                                      queue = queue_](std::shared_ptr<platform::NetConnection> connection) {
    if (auto shared = weak.lock()) accepted(shared, MirrorChannel::create(std::move(connection), queue));
  });
  listener_->start(queue_);
  states.waitForCount(1);
  // Cleared on the queue, so no state report is in progress when the local collector goes out of
  // scope.
  queue_->sync([&] { listener_->setStateHandler(nullptr); });
  clientValues_.port = listener_->port().value_or(0);
}

PairCandidateSource::~PairCandidateSource() {
  // New connections are stopped first, then the candidates are closed before the channels under
  // them are cancelled.
  listener_->cancel();
  queue_->sync([&] {
    std::lock_guard lock(shared_->mutex);
    for (const auto& candidate : shared_->candidates) candidate->close();
    for (const auto& channel : shared_->channels) channel->cancel();
    shared_->channels.clear();
    shared_->candidates.clear();
  });
  listener_.reset();
}

void PairCandidateSource::accepted(const std::shared_ptr<Shared>& shared,
                                   const std::shared_ptr<MirrorChannel>& channel) {
  {
    std::lock_guard lock(shared->mutex);
    shared->channels.push_back(channel);
  }
  // Shared by both handlers of this one connection; empty until a suitable introduction has made
  // its candidate.
  auto slot = std::make_shared<std::shared_ptr<MirrorPairCandidate>>();
  channel->onState = [slot](const platform::NetConnectionState& state) {
    if ((state.isFailed() || state.isCancelled()) && *slot) (*slot)->markEnded();
  };
  // The channel stores this handler, so a strong pointer to it here would keep the channel alive
  // for good.
  std::weak_ptr<MirrorChannel> weak = channel;
  channel->onMessage = [weakShared = std::weak_ptr<Shared>(shared), slot, weak](MirrorMessage message) {
    auto shared = weakShared.lock();
    if (!shared) return;
    // Once there is a candidate, whatever follows is held by it, even a second introduction.
    if (*slot) {
      (*slot)->hold(std::move(message));
      {
        std::lock_guard lock(shared->mutex);
        ++shared->held;
      }
      shared->changed.notify_all();
      return;
    }
    auto channel = weak.lock();
    const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value);
    // Messages before the introduction are dropped. An introduction that gives no request leaves
    // the slot empty, so a later one can still succeed.
    if (!channel || !introduction) return;
    auto request = MirrorPairCandidate::Request::of(introduction->introduction);
    if (!request) return;
    *slot =
        MirrorPairCandidate::create(std::move(*request), {.generation = 1, .disconnectCount = 0}, channel);
    {
      std::lock_guard lock(shared->mutex);
      shared->candidates.push_back(*slot);
      // Counts from the newest candidate on: three messages held for the first are forgotten when
      // a second one arrives.
      shared->held = 0;
    }
    shared->changed.notify_all();
  };
  channel->start();
}

std::shared_ptr<MirrorPairCandidate> PairCandidateSource::waitForCandidate() {
  std::unique_lock lock(shared_->mutex);
  // Candidates stay in the list until destruction and `taken` indexes the next to hand out: with
  // two listed and one taken, the second is returned at once.
  if (!shared_->changed.wait_for(lock, eventWait,
                                 [&] { return shared_->candidates.size() > shared_->taken; }))
    return nullptr;
  return shared_->candidates[shared_->taken++];
}

bool PairCandidateSource::waitForHeld(std::size_t count) {
  std::unique_lock lock(shared_->mutex);
  // Waiting doesn't use up the count, so the same number is met again at once until a new
  // candidate resets it.
  return shared_->changed.wait_for(lock, eventWait, [&] { return shared_->held >= count; });
}

}  // namespace velmoria::hosttest
