#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"

#include <stdexcept>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"
#include "VelmoriaPlatform/Net/NetConnection.h"

namespace velmoria::sessiontest {

namespace {

const std::string loopbackHost = "127.0.0.1";

// A listener on 127.0.0.1 started on `queue`, its connections handed to
// `adopt`; waits until it is ready and returns its port.
std::uint16_t listen(const std::shared_ptr<platform::NetListener>& listener,
                     const std::shared_ptr<platform::DispatchQueue>& queue,
                     std::function<void(std::shared_ptr<platform::NetConnection>)> adopt) {
  // Shared with the handler, which may report further states after this function has returned.
  auto states = std::make_shared<Recorder<bool>>();
  listener->setStateHandler(
      [states](const platform::NetListenerState& state) { states->add(state.isReady()); });
  listener->setNewConnectionHandler(std::move(adopt));
  listener->start(queue);
  // The first state decides: anything but ready counts as a failure.
  if (!states->waitForCount(1) || !states->items().front())
    throw std::runtime_error("stand-in host cannot listen");
  return listener->port().value_or(0);
}

}  // namespace

StandInHost::StandInHost(Behaviour behaviour, std::vector<MirrorDevicePair> known)
    : behaviour_(std::move(behaviour)),
      mac_(MirrorPairCrypto::randomBytes(16)),
      values_(loopback::freshValues({loopbackHost})),
      known_(std::move(known)) {
  sessionListener_ = platform::NetListener::create(MirrorTransport::parameters(values_), 0, loopbackHost);
  // Port 0 lets the system choose a free port, so the real one is known only now and is written
  // into the values the invitation hands out.
  values_.port =
      listen(sessionListener_, listenQueue_, [this](auto connection) { adopt(std::move(connection)); });
  std::lock_guard lock(mutex_);
  startPairListener();
}

StandInHost::~StandInHost() {
  {
    std::lock_guard lock(mutex_);
    sessionListener_->cancel();
    pairListener_->cancel();
  }
  // Connections still coming in are closed once nobody takes them.
  listenQueue_->sync([] {});
  // The listen queue has drained, so the adoptions it posted are ahead of this task and their
  // connections are already in the list.
  queue_->sync([this] {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
      if (connection->channel) connection->channel->cancel();
    }
  });
  {
    std::lock_guard lock(mutex_);
    sessionListener_.reset();
    pairListener_.reset();
  }
  // Channels hold the queue until their cancellation has run, and accepted
  // connections the listeners' queue.
  queue_->sync([this] {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) connection->channel.reset();
  });
  loopback::releaseWhenIdle(listenQueue_);
  loopback::releaseWhenIdle(queue_);
}

MirrorSessionValues StandInHost::invitation() const {
  return values_;
}

// Takes the lock itself; accepted, which already holds it, fills in the same struct directly.
MirrorMacAddresses StandInHost::addresses() const {
  std::lock_guard lock(mutex_);
  return MirrorMacAddresses{pairPort_, {loopbackHost}, "Stand-in"};
}

// Call with mutex_ held, as it reads known_ and replaces the listener and its port. The keys are
// fixed when a listener is created, so a new pair needs a new listener. That one again asks for a
// free port, and addresses given out earlier may no longer lead here.
void StandInHost::startPairListener() {
  std::vector<MirrorSessionValues> identities;
  for (const auto& pair : known_) identities.push_back(pair.sessionValues());
  // A listener needs one key at least; nobody holds this one.
  if (identities.empty()) identities.push_back(loopback::freshValues({loopbackHost}));
  if (pairListener_) pairListener_->cancel();
  pairListener_ =
      platform::NetListener::create(MirrorTransport::parametersForList(identities), 0, loopbackHost);
  pairPort_ = listen(pairListener_, listenQueue_, [this](auto connection) { adopt(std::move(connection)); });
}

// Waits until enough connections have been adopted: index 1 needs two. The reference outlasts the
// lock because the list holds shared pointers and entries are not removed.
StandInHost::Connection& StandInHost::connection(std::size_t index) {
  if (!accepted_.waitForCount(index + 1)) throw std::runtime_error("no such connection");
  std::lock_guard lock(mutex_);
  return *connections_.at(index);
}

void StandInHost::adopt(std::shared_ptr<platform::NetConnection> netConnection) {
  auto connection = std::make_shared<Connection>();
  auto channel = MirrorChannel::create(std::move(netConnection), queue_);
  // The connection owns the channel and the channel owns these handlers, so a strong pointer here
  // would keep both alive in a cycle.
  std::weak_ptr<Connection> weak = connection;
  channel->onMessage = [this, weak](const MirrorMessage& message) {
    if (auto live = weak.lock()) received(*live, message);
  };
  channel->onState = [weak](const platform::NetConnectionState& state) {
    auto live = weak.lock();
    if (live && (state.isFailed() || state.isCancelled())) live->ended.add(true);
  };
  // Must not block: a task on queue_ may be inside startPairListener, waiting for the listen queue
  // to report ready, and the two queues would then wait for each other.
  queue_->async([this, connection, channel] {
    connection->channel = channel;
    channel->start();
    {
      std::lock_guard lock(mutex_);
      connections_.push_back(connection);
    }
    // Counted last, so that whoever waits in connection finds the entry in the list with its
    // channel set.
    accepted_.add(1);
  });
}

void StandInHost::send(std::size_t index, const MirrorMessage& message) {
  // Looked up before entering queue_, because the lookup may wait for an adoption that itself has
  // to run there.
  Connection& target = connection(index);
  queue_->sync([&] {
    if (target.channel) target.channel->send(message);
  });
}

// Joins the encoded messages into one send, so the viewer can meet several of them in a single
// read.
void StandInHost::sendTogether(std::size_t index, const std::vector<MirrorMessage>& messages) {
  Bytes bytes;
  for (const auto& message : messages) {
    const Bytes frame = MirrorWire::encode(message);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  sendBytes(index, std::move(bytes));
}

void StandInHost::sendBytes(std::size_t index, Bytes bytes) {
  Connection& target = connection(index);
  queue_->sync([&] {
    // Goes to the connection beneath the channel, so the bytes need not form a whole message.
    if (target.channel) target.channel->connection()->send(std::move(bytes));
  });
}

void StandInHost::close(std::size_t index) {
  Connection& target = connection(index);
  queue_->sync([&] {
    if (target.channel) target.channel->cancel();
  });
}

void StandInHost::offerPairing(std::size_t index) {
  Connection& target = connection(index);
  queue_->sync([&] {
    if (target.channel) offer(target);
  });
}

void StandInHost::received(Connection& connection, const MirrorMessage& message) {
  // Recorded before it is acted on, so a test also sees a message whose answer is to close the
  // connection.
  connection.received.add(message);
  if (auto clipboard = message.clipboardMessage()) {
    clipboard_.handle(*clipboard, [channel = connection.channel](MirrorClipboardMessage reply) {
      channel->send(MirrorMessage::clipboard(std::move(reply)));
    });
  } else if (const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value)) {
    introduced(connection, introduction->introduction);
  } else if (const auto* pairing = std::get_if<MirrorMessage::Pairing>(&message.value)) {
    if (const auto* accept = std::get_if<MirrorPairingMessage::Accept>(&pairing->message.value)) {
      accepted(connection, *accept);
    }
  }
}

// A wish to pair goes ahead of a proof when the host offers pairing. With neither an offer to make
// nor a proof to check, the host stays silent and leaves the connection open.
void StandInHost::introduced(Connection& connection, const MirrorIntroduction& introduction) {
  if (introduction.pairing && behaviour_.offersPairing) return offer(connection);
  if (!introduction.proof) return;

  const auto binding = connection.channel->channelBinding();
  std::optional<MirrorDevicePair> pair;
  {
    std::lock_guard lock(mutex_);
    for (const auto& candidate : known_) {
      if (candidate.id == introduction.proof->pair) pair = candidate;
    }
  }
  // An unknown pair, a missing binding and a failed proof end alike, in a close without a message.
  // The proof is checked against this connection's binding, so one made for another connection
  // does not pass.
  if (!pair || !binding || !MirrorPairCrypto::verify(*introduction.proof, pair->key.reveal(), *binding)) {
    connection.channel->cancel();
    return;
  }
  if (behaviour_.proofAnswer == ProofAnswer::busy) {
    connection.channel->send(MirrorMessage::pairing(MirrorPairingMessage::busy()));
    return;
  }
  // The addresses and the configured messages leave in one send, with the addresses first.
  Bytes bytes = MirrorWire::encode(MirrorMessage::pairing(MirrorPairingMessage::addresses(addresses())));
  for (const auto& message : behaviour_.afterProof) {
    const Bytes frame = MirrorWire::encode(message);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  connection.channel->connection()->send(std::move(bytes));
}

// A second offer overwrites the key and the pair id, so an acceptance of the earlier one is then
// ignored.
void StandInHost::offer(Connection& connection) {
  connection.offerKey = platform::X25519PrivateKey::generate();
  connection.offeredPair = MirrorPairCrypto::randomBytes(16);
  connection.channel->send(MirrorMessage::pairing(
      MirrorPairingMessage::offer(connection.offeredPair, mac_, connection.offerKey->publicKey())));
}

void StandInHost::accepted(Connection& connection, const MirrorPairingMessage::Accept& accept) {
  // An acceptance with no open offer, or for another pair id, is dropped without an answer.
  if (!connection.offerKey || accept.pair != connection.offeredPair) return;
  const auto binding = connection.channel->channelBinding();
  if (!binding) return;
  MirrorDevicePair pair = MirrorDevicePair::make(
      connection.offeredPair,
      MirrorPairCrypto::pairKey(
          *connection.offerKey,
          {.peerPublicKey = accept.publicKey, .salt = *binding, .info = connection.offeredPair}),
      mac_, {});
  // The offer is spent even if the pair is not stored; a repeated acceptance stops at the first
  // check.
  connection.offerKey.reset();
  if (!behaviour_.storesPairs) return;
  {
    std::lock_guard lock(mutex_);
    // The pair must be in the list before the restart, or the new listener would not know its key.
    // Its addresses are filled in afterwards, once the new port is known, so the copy in the list
    // stays without them.
    known_.push_back(pair);
    startPairListener();
    pair.addresses = MirrorMacAddresses{pairPort_, {loopbackHost}, "Stand-in"};
  }
  stored_.add(pair);
  connection.channel->send(MirrorMessage::pairing(MirrorPairingMessage::stored(pair.id, pair.addresses)));
}

}  // namespace velmoria::sessiontest
