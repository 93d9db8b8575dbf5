/*
 * Plays the host's side when a paired viewer comes back. Connections and their messages are
 * handled on queue_: an introduction is matched to a known pair, its proof is checked, and the
 * viewer is answered busy or made a candidate. Candidates are handed to the session on
 * controller_, and the outcome lands in adopted. mutex_ guards the state these queues share with
 * the test's thread.
 */
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"

#include <future>
#include <stdexcept>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria::livetest {

namespace {

const std::string loopbackHost = "127.0.0.1";

}  // namespace

// Listening from the start, even for nobody, gives addresses() a bound port and keeps listener_
// set, which the destructor relies on.
TestPairListener::TestPairListener()
    : queue_(platform::DispatchQueue::create("mirror.host.pairs")),
      controller_(platform::DispatchQueue::create("test.host.controller")) {
  listenFor({});
}

TestPairListener::~TestPairListener() {
  {
    std::lock_guard lock(mutex_);
    listener_->cancel();
  }
  // Hand-overs already queued write to adopted, so they finish before anything is taken apart.
  controller_->sync([] {});
  queue_->sync([&] {
    std::lock_guard lock(mutex_);
    for (const auto& candidate : candidates_) candidate->close();
    for (const auto& channel : channels_) channel->cancel();
  });
  {
    std::lock_guard lock(mutex_);
    listener_.reset();
    session_.reset();
  }
  // Channels hold the queue until their cancellation has run.
  queue_->sync([&] {
    std::lock_guard lock(mutex_);
    candidates_.clear();
    channels_.clear();
  });
  loopback::releaseWhenIdle(controller_);
  loopback::releaseWhenIdle(queue_);
}

// Brings up the new listener completely before it replaces the old one. If it cannot listen, the
// exception leaves the old listener, port and pairs in place. Connections accepted earlier stay
// open. Not to be called on queue_, because it waits for a handler that runs there.
void TestPairListener::listenFor(std::vector<MirrorPairedDevice> known) {
  std::vector<MirrorSessionValues> identities;
  for (const auto& device : known) identities.push_back(device.sessionValues());
  // A listener needs one key at least; nobody holds this one.
  if (identities.empty()) identities.push_back(loopback::freshValues({loopbackHost}));

  auto listener =
      platform::NetListener::create(MirrorTransport::parametersForList(identities), 0, loopbackHost);
  std::promise<bool> ready;
  listener->setStateHandler(
      [&ready, once = std::make_shared<bool>(false)](const platform::NetListenerState& state) {
        if (!std::exchange(*once, true)) ready.set_value(state.isReady());
      });
  listener->setNewConnectionHandler([this](std::shared_ptr<platform::NetConnection> connection) {
    accepted(MirrorChannel::create(std::move(connection), queue_));
  });
  listener->start(queue_);
  if (!ready.get_future().get()) throw std::runtime_error("the pair listener cannot listen");
  // The handler refers to the local promise, so it is removed before this function returns, on
  // queue_ where no call of it can be under way.
  queue_->sync([&] { listener->setStateHandler(nullptr); });

  // Locked only for the swap. accepted() takes the same mutex on queue_, so holding it during the
  // waits above could block both sides.
  std::lock_guard lock(mutex_);
  if (listener_) listener_->cancel();
  listener_ = listener;
  port_ = listener->port().value_or(0);
  known_ = std::move(known);
}

MirrorMacAddresses TestPairListener::addresses() const {
  std::lock_guard lock(mutex_);
  return MirrorMacAddresses{port_, {loopbackHost}, "Test host"};
}

// Applies to introductions checked from now on. Without a session, handOver is answered busy too.
void TestPairListener::answer(Answer answer, std::shared_ptr<MirrorHostSession> session) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  session_ = std::move(session);
}

void TestPairListener::accepted(const std::shared_ptr<MirrorChannel>& channel) {
  {
    std::lock_guard lock(mutex_);
    channels_.push_back(channel);
  }
  // A slot shared by both handlers, null until an introduction has been proven. From then on
  // messages go to the candidate, and the end of the connection is marked on it.
  auto candidate = std::make_shared<std::shared_ptr<MirrorPairCandidate>>();
  channel->onState = [candidate](const platform::NetConnectionState& state) {
    if ((state.isFailed() || state.isCancelled()) && *candidate) (*candidate)->markEnded();
  };
  // The channel owns this handler, so a strong reference in it would keep the channel alive
  // through itself.
  std::weak_ptr<MirrorChannel> weak = channel;
  channel->onMessage = [this, candidate, weak](MirrorMessage message) {
    if (*candidate) return (*candidate)->hold(std::move(message));
    auto channel = weak.lock();
    const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value);
    if (!channel || !introduction) return;
    auto request = MirrorPairCandidate::Request::of(introduction->introduction);
    if (!request) return channel->cancel();

    std::lock_guard lock(mutex_);
    // Points into known_, so it is valid only under the lock; the hand-over below copies the
    // identifier. If an identifier occurs twice, the last entry counts.
    const MirrorPairedDevice* device = nullptr;
    for (const auto& known : known_) {
      if (known.id == request->pair) device = &known;
    }
    const auto binding = channel->channelBinding();
    if (!device || !binding ||
        !MirrorPairCrypto::verify(*introduction->introduction.proof, device->key.reveal(), *binding)) {
      return channel->cancel();
    }
    // No candidate is made here, so a further introduction on this connection is checked afresh.
    if (answer_ == Answer::busy || !session_) {
      return channel->send(MirrorMessage::pairing(MirrorPairingMessage::busy()));
    }
    *candidate =
        MirrorPairCandidate::create(std::move(*request), {.generation = 1, .disconnectCount = 0}, channel);
    candidates_.push_back(*candidate);
    // The controller hands it over from its own queue: a session takes a
    // candidate over synchronously on the candidate's queue.
    controller_->async([this, session = session_, taken = *candidate, pair = device->id,
                        addresses = MirrorMacAddresses{port_, {loopbackHost}, "Test host"}] {
      // The display the viewer asked for, as the host's controller picks it.
      const auto asked = taken->request.display;
      // No display or 0 means the main display; 2 means display 2.
      const MirrorCaptureSource source =
          asked && *asked != 0 ? MirrorCaptureSource::display(*asked) : MirrorCaptureSource::mainDisplay();
      adopted.add(session->adoptPairCandidate(taken, source, pair, addresses));
    });
  };
  // Started last, so that no message or state can arrive before its handler is set.
  channel->start();
}

}  // namespace velmoria::livetest
