/*
 * Listens for paired viewers and turns a connection that proves its pair in time into a
 * MirrorPairCandidate. accept() enters each new connection in two tables keyed by channel address;
 * its first message takes it out again in received(), which checks the proof and either closes the
 * connection or reports a candidate. Later messages reach that candidate through the same
 * callbacks until a hand-over replaces them. start() and cancel() post to one queue, which also
 * runs the listener and its channels, so the tables and flags need no lock.
 */
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Discovery/ServiceAdvertiser.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

namespace {

// The frame type accept() allows as the first on a connection.
constexpr std::uint8_t introductionType = 5;

std::string pairListenerStateText(const platform::NetListenerState& state) {
  if (state.isReady()) return "ready";
  if (state.isCancelled()) return "cancelled";
  if (const platform::NetError* error = state.error()) return "failed: " + error->message;
  return "setup";
}

}  // namespace

// One accepted connection until it has spoken, and the candidate it became.
// The channel's callbacks hold it; it holds the channel only weakly (the
// listener's table does until the first message, the candidate after).
struct MirrorPairListener::Pending {
  // Weak because the channel's callbacks hold this struct: a strong pointer would form a cycle.
  std::weak_ptr<MirrorChannel> channel;
  // Rises by one per connection; makeRoom() uses it to find the oldest.
  std::uint64_t order = 0;  // of acceptance
  // Read at acceptance and passed on to the candidate, so a disconnect counted while the proof is
  // awaited shows as a difference.
  int disconnectCount = 0;
  bool handshakeDone = false;
  // Set by the first message, whatever it is, and not reset: a connection has one chance to prove
  // itself.
  bool spoke = false;
  std::weak_ptr<MirrorPairCandidate> candidate;
  std::shared_ptr<platform::DispatchWorkItem> deadline;
};

std::shared_ptr<MirrorPairListener> MirrorPairListener::create(
    const std::vector<MirrorSessionValues>& values, std::uint16_t port, std::optional<std::string> name,
    int generation, std::chrono::nanoseconds proofTimeout, Callbacks callbacks,
    std::shared_ptr<platform::AvahiLoop> discovery) {
  std::map<Bytes, platform::SecretBytes> keys;
  // A session listed twice keeps its first key, since emplace leaves an existing entry alone.
  for (const MirrorSessionValues& entry : values) keys.emplace(entry.session, entry.key);
  platform::NetParameters parameters;
  try {
    parameters = MirrorTransport::parametersForList(values);
  } catch (const platform::CryptoError& error) {
    throw MirrorPairListenerCreationError(std::string("no pre-shared keys: ") + error.what());
  }
  parameters.allowLocalEndpointReuse = true;
  auto listener = platform::NetListener::create(std::move(parameters), port);
  return std::shared_ptr<MirrorPairListener>(
      new MirrorPairListener(std::move(listener), std::move(keys), std::move(name), generation, proofTimeout,
                             std::move(callbacks), std::move(discovery)));
}

MirrorPairListener::MirrorPairListener(std::shared_ptr<platform::NetListener> listener,
                                       std::map<Bytes, platform::SecretBytes> keys,
                                       std::optional<std::string> name, int generation,
                                       std::chrono::nanoseconds proofTimeout, Callbacks callbacks,
                                       std::shared_ptr<platform::AvahiLoop> discovery)
    : queue_(platform::DispatchQueue::create("mirror.host.pairs")),
      listener_(std::move(listener)),
      keys_(std::move(keys)),
      name_(std::move(name)),
      generation_(generation),
      proofTimeout_(proofTimeout),
      discovery_(std::move(discovery)),
      callbacks_(std::move(callbacks)) {}

MirrorPairListener::~MirrorPairListener() = default;

void MirrorPairListener::log(const std::string& line) const {
  if (callbacks_.onLog) callbacks_.onLog(line);
}

void MirrorPairListener::start(StartCompletion completion) {
  queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
    // A second start, or one after a cancel, fails through its own completion and leaves the first
    // start's completion waiting.
    if (self->started_ || self->cancelled_) {
      if (completion)
        completion(
            Result<std::uint16_t, MirrorPairListenerError>::failure(MirrorPairListenerError::cancelled()));
      return;
    }
    self->started_ = true;
    self->starting_ = std::move(completion);
    // Weak because `listener_` belongs to this object and stores the handlers.
    std::weak_ptr<MirrorPairListener> weak = self;
    self->listener_->setStateHandler([weak](const platform::NetListenerState& state) {
      if (auto listener = weak.lock()) listener->stateChanged(state);
    });
    self->listener_->setNewConnectionHandler([weak](std::shared_ptr<platform::NetConnection> connection) {
      // Without a listener the connection closes as it is released here.
      if (auto listener = weak.lock()) listener->accept(std::move(connection));
    });
    self->listener_->start(self->queue_);
  });
}

void MirrorPairListener::stateChanged(const platform::NetListenerState& state) {
  log("Pair listener " + pairListenerStateText(state));
  if (state.isReady()) {
    // The bound port is read back and used for both the advertisement and the answer. Ready
    // without a port is answered as cancelled.
    const auto port = listener_->port();
    if (!port)
      return answerStart(
          Result<std::uint16_t, MirrorPairListenerError>::failure(MirrorPairListenerError::cancelled()));
    advertise(*port);
    answerStart(Result<std::uint16_t, MirrorPairListenerError>::success(*port));
  } else if (const platform::NetError* error = state.error()) {
    answerStart(
        Result<std::uint16_t, MirrorPairListenerError>::failure(MirrorPairListenerError::failed(*error)));
  } else if (state.isCancelled()) {
    answerStart(
        Result<std::uint16_t, MirrorPairListenerError>::failure(MirrorPairListenerError::cancelled()));
    // Moving the waiters out also ends a cycle: the one added by cancelOnQueue() holds this
    // listener, and goes with the local vector.
    auto waiters = std::move(stoppedWaiters_);
    stoppedWaiters_.clear();
    for (auto& waiter : waiters) waiter();
  }
}

void MirrorPairListener::answerStart(Result<std::uint16_t, MirrorPairListenerError> result) {
  if (!starting_) return;
  // Emptied before the call, so the completion runs once: after a success, a later failure or
  // cancel finds nothing to answer.
  StartCompletion completion = std::move(starting_);
  starting_ = nullptr;
  completion(std::move(result));
}

void MirrorPairListener::advertise(std::uint16_t port) {
  // Without a name or a discovery loop the listener runs unadvertised. A failed advertisement is
  // logged and does not fail the start, as the port still accepts connections.
  if (!name_ || !discovery_ || advertiser_) return;
  try {
    advertiser_ = std::make_unique<platform::ServiceAdvertiser>(discovery_, *name_, serviceType, port);
  } catch (const std::exception& error) {
    log(std::string("Pair listener not advertised: ") + error.what());
    return;
  }
  std::weak_ptr<MirrorPairListener> weak = weak_from_this();
  // The advertiser belongs to this object, so its callback holds neither the listener nor the
  // queue. The failure is logged from the queue, whichever thread reports it.
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  advertiser_->start([weak, queue](const std::optional<platform::DiscoveryFailure>& failure) {
    if (!failure) return;
    auto target = queue.lock();
    if (!target) return;
    target->async([weak, message = failure->message] {
      if (auto self = weak.lock()) self->log("Pair listener not advertised: " + message);
    });
  });
}

void MirrorPairListener::accept(std::shared_ptr<platform::NetConnection> connection) {
  if (cancelled_) return;
  // Room is made before the insertion, so the table stays within `maxWaiting`: when full it drops
  // by one, then is full again.
  if (pending_.size() >= maxWaiting) makeRoom();
  auto channel = MirrorChannel::create(std::move(connection), queue_);
  auto pending = std::make_shared<Pending>();
  pending->channel = channel;
  pending->order = ++accepted_;
  // The address is a sound key while the second table keeps the channel alive; drop() erases both
  // entries together, so a later channel at the same address finds no old entry.
  pending_.emplace(channel.get(), pending);
  pendingChannels_.emplace(channel.get(), channel);
  pending->disconnectCount = callbacks_.disconnectCount ? callbacks_.disconnectCount() : 0;
  log("Pair connection accepted");

  // Bounds what a viewer can send before it has proven anything.
  channel->firstFrame = [](std::uint8_t type, std::uint32_t length) {
    return type == introductionType && length <= maxIntroductionLength;
  };
  std::weak_ptr<MirrorPairListener> weak = weak_from_this();
  channel->onState = [weak, pending](const platform::NetConnectionState& state) {
    // Noted for makeRoom(), which spares connections past their handshake while others are still
    // in it.
    if (state.isReady()) pending->handshakeDone = true;
    if (!state.isFailed() && !state.isCancelled()) return;
    if (auto self = weak.lock())
      self->channelStateChanged(pending, state);
    else if (auto candidate = pending->candidate.lock())
      candidate->markEnded();
  };
  channel->onMessage = [weak, pending](MirrorMessage message) {
    if (auto self = weak.lock()) self->received(pending, std::move(message));
  };
  channel->start();
  // The time runs from acceptance, so a slow handshake uses it up too. The timer holds the entry
  // weakly and does not keep a dropped one alive.
  pending->deadline = queue_->after(proofTimeout_, [weak, slot = std::weak_ptr<Pending>(pending)] {
    if (auto self = weak.lock()) self->proofOverdue(slot);
  });
}

void MirrorPairListener::channelStateChanged(const std::shared_ptr<Pending>& pending,
                                             const platform::NetConnectionState& /*state*/) {
  if (auto candidate = pending->candidate.lock()) candidate->markEnded();
  // For a connection that has already spoken this finds no entries and changes nothing.
  drop(pending);
}

void MirrorPairListener::proofOverdue(const std::weak_ptr<Pending>& slot) {
  auto pending = slot.lock();
  // Checked although drop() cancels the deadline, so a timer that still fires cannot close a
  // connection that has spoken.
  if (!pending || pending->spoke) return;
  close(pending);
}

// The oldest connection still in its handshake gives way to a new one (the
// oldest of all when every one completed it), so that connections which never
// prove anything cannot hold an unbounded number of sockets or keep a paired
// viewer out.
void MirrorPairListener::makeRoom() {
  std::shared_ptr<Pending> giving;
  for (const auto& entry : pending_) {
    const std::shared_ptr<Pending>& pending = entry.second;
    const auto earlier = [&] {
      if (!giving) return true;
      // An unfinished handshake outranks age. With order 3 finished and 5 and 7 unfinished,
      // visited in that order, 5 replaces 3, then 7 loses to 5 on age, so 5 gives way.
      if (pending->handshakeDone != giving->handshakeDone) return !pending->handshakeDone;
      return pending->order < giving->order;
    };
    if (earlier()) giving = pending;
  }
  if (!giving) return;
  if (auto channel = giving->channel.lock()) {
    platform::Logger("mirror.host.pairs")
        .info("Unproven connection from " + channel->connection()->endpoint().description() + " dropped");
  }
  close(giving);
}

void MirrorPairListener::close(const std::shared_ptr<Pending>& pending) {
  // Locked before drop(), which may release the last other owner; the callbacks could not be
  // cleared afterwards.
  auto channel = pending->channel.lock();
  drop(pending);
  if (!channel) return;
  channel->onMessage = nullptr;
  // Cleared before the cancel, so the cancellation is not reported back to this listener.
  channel->onState = nullptr;
  channel->cancel();
}

// Takes a connection off the table of those that have not spoken.
void MirrorPairListener::drop(const std::shared_ptr<Pending>& pending) {
  // Comes before the channel check, so the timer is stopped even when the channel is gone.
  if (pending->deadline) pending->deadline->cancel();
  auto channel = pending->channel.lock();
  if (!channel) return;
  pending_.erase(channel.get());
  pendingChannels_.erase(channel.get());
}

void MirrorPairListener::received(const std::shared_ptr<Pending>& pending, MirrorMessage message) {
  // This local pointer keeps the channel alive once drop() removes it from the table, until a
  // candidate takes it.
  auto channel = pending->channel.lock();
  if (!channel) return;
  if (pending->spoke) {
    // If the candidate has been released, the message is dropped.
    if (auto candidate = pending->candidate.lock()) candidate->hold(std::move(message));
    return;
  }
  pending->spoke = true;
  drop(pending);

  // Stays empty for a first message of another kind or an introduction without a proof; both are
  // then refused like a wrong proof.
  std::optional<MirrorPairCandidate::Request> request;
  if (const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value)) {
    request = MirrorPairCandidate::Request::of(introduction->introduction);
  }
  bool verified = false;
  if (request) {
    // A request exists only if the introduction carried a proof, so `proof` has a value here.
    const auto& proof = std::get<MirrorMessage::Introduction>(message.value).introduction.proof;
    auto key = keys_.find(proof->pair);
    if (key != keys_.end()) {
      const std::optional<Bytes> binding = channel->channelBinding();
      // The proof is checked with the key of the pair it names and with this connection's exporter
      // value. An unknown pair or a missing binding leaves `verified` false.
      verified = binding && MirrorPairCrypto::verify(*proof, key->second.reveal(), *binding);
    }
  }
  if (!verified) {
    log("Pair candidate refused");
    channel->onMessage = nullptr;
    channel->onState = nullptr;
    channel->cancel();
    return;
  }
  auto candidate = MirrorPairCandidate::create(
      std::move(*request), {.generation = generation_, .disconnectCount = pending->disconnectCount}, channel);
  // Weak, so whoever receives the candidate decides how long it lives; if nobody keeps it, its
  // destructor closes the connection.
  pending->candidate = candidate;
  if (callbacks_.onCandidate) {
    callbacks_.onCandidate(candidate);
  } else {
    candidate->close();
  }
  log("Pair candidate verified");
}

void MirrorPairListener::cancel(std::function<void()> done) {
  // The job holds the listener, so an owner may release it right after calling.
  queue_->async([self = shared_from_this(), done = std::move(done)]() mutable {
    self->cancelOnQueue(std::move(done));
  });
}

void MirrorPairListener::cancelOnQueue(std::function<void()> done) {
  // Connections that have not proven themselves go with the listener; those
  // already handed to the controller are its own.
  auto channels = std::move(pendingChannels_);
  pendingChannels_.clear();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [key, slot] : pending) {
    if (slot->deadline) slot->deadline->cancel();
  }
  for (auto& [key, channel] : channels) {
    channel->onMessage = nullptr;
    channel->onState = nullptr;
    channel->cancel();
  }
  const platform::NetListenerState state = listener_->state();
  // A repeated cancel waits for the same cancelled state as the first, so its `done` does not run
  // early.
  if (cancelled_ && !state.isFailed() && !state.isCancelled() && started_) {
    // A cancel already in flight: answer with it.
    if (done) stoppedWaiters_.push_back(std::move(done));
    return;
  }
  cancelled_ = true;
  // No cancelled state is still to come for a listener that was not started or has already ended,
  // so the callers are answered here instead of in stateChanged().
  if (!started_ || state.isFailed() || state.isCancelled()) {
    if (!started_) listener_->cancel();
    if (advertiser_) advertiser_->cancel();
    answerStart(
        Result<std::uint16_t, MirrorPairListenerError>::failure(MirrorPairListenerError::cancelled()));
    if (done) done();
    return;
  }
  if (advertiser_) advertiser_->cancel();
  // Connections arriving while the cancel is under way no longer reach accept().
  listener_->setNewConnectionHandler(nullptr);
  // The listener stays until the platform reports it cancelled, even when
  // its owner has let it go already.
  stoppedWaiters_.push_back([self = shared_from_this(), done = std::move(done)] {
    if (done) done();
  });
  // The cancelled state that follows brings stateChanged(), which answers a start still waiting
  // and then runs the waiters.
  listener_->cancel();
}

}  // namespace velmoria
