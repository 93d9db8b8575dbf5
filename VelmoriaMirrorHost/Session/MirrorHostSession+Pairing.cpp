/*
 * Brings a viewer into the session by pairing or by an existing pair. acceptPairing() passes the
 * viewer's answer to pairingOffer_ and logs a late or failed one; adoptPairCandidate() takes over
 * a connection from the pair listener, with its settings and held messages. The handed-over
 * channel stays on its own queue, so bindHandedOverChannel() makes its callbacks hop to the
 * session's.
 */
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostChannel.h"
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

void MirrorHostSession::acceptPairing(const Bytes& pair, const Bytes& publicKey) {
  if (!pairing_) return;
  switch (pairingOffer_->accept(pair, publicKey, callbacks_.onPairAccepted, callbacks_.onPairCancelled)) {
    case MirrorHostPairingOffer::Acceptance::afterDeadline:
      return log("Pair accept after deadline");
    case MirrorHostPairingOffer::Acceptance::keyFailed:
      return log("Pair key failed");
    case MirrorHostPairingOffer::Acceptance::ignored:
    case MirrorHostPairingOffer::Acceptance::handedOver:
      return;
  }
}

bool MirrorHostSession::adoptPairCandidate(const std::shared_ptr<MirrorPairCandidate>& candidate,
                                           MirrorCaptureSource source, const Bytes& provenPair,
                                           const MirrorMacAddresses& addresses) {
  // Blocks the caller while the session's queue, and inside it the candidate's, is waited for.
  // Code waiting in the opposite order could deadlock.
  return queue_->sync([&] {
    // Adoption sets source_, so once one candidate is in, a further one is refused.
    if (stopping_ || source_) {
      candidate->refuse();
      return false;
    }
    std::shared_ptr<MirrorHostChannel> channel;
    auto handOver = candidate->queue()->sync([&] {
      return candidate->handOver(
          [&](const std::shared_ptr<MirrorChannel>& handed) { channel = bindHandedOverChannel(handed); });
    });
    // No settings or source have changed yet, so another candidate can still be adopted.
    if (!handOver) return false;

    const MirrorPairCandidate::Request& request = candidate->request;
    source_ = source;
    pairingOffer_->proven(provenPair);
    wantsAll_ = request.showAll;
    settings_ = settings_.adjusted(request.quality);
    // The pair listener consumed the introduction.
    seenFirstMessage_ = true;
    channel->send(MirrorMessage::pairing(MirrorPairingMessage::addresses(addresses)));
    if (const auto& form = pairingOffer_->form(); request.readsForm && form)
      channel->send(MirrorMessage::pairing(MirrorPairingMessage::form(*form)));
    adopt(channel);
    if (request.display && displays_ && !stopping_) displays_->listWanted();
    // Held messages are handled before newer ones: those hop to this queue, which stays busy until
    // this block returns, so the order is kept.
    for (MirrorMessage& message : handOver->held) handleMessage(std::move(message));
    return true;
  });
}

// Runs on the pair listener's queue, where the channel stays: its callbacks
// hop to this session's queue.
std::shared_ptr<MirrorHostChannel> MirrorHostSession::bindHandedOverChannel(
    const std::shared_ptr<MirrorChannel>& channel) {
  auto host = std::make_shared<NetworkHostChannel>(channel);
  // The callbacks are stored in the channel, so they hold the host and the session weakly to avoid
  // keeping either alive.
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<MirrorHostChannel> weakHost = host;
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  channel->onState = [weak, weakHost, queue](const platform::NetConnectionState& state) {
    if (!state.isFailed() && !state.isCancelled()) return;
    if (auto target = queue.lock()) {
      target->async([weak, weakHost] {
        auto self = weak.lock();
        auto host = weakHost.lock();
        // A channel that is not the session's current one must not end it. The hop waits for
        // adoptPairCandidate() to finish, so channel_ is compared after the adoption, not during
        // it.
        if (self && host && host == self->channel_) self->endConnection();
      });
    }
  };
  channel->onMessage = [weak, weakHost, queue](MirrorMessage message) {
    if (auto target = queue.lock()) {
      target->async([weak, weakHost, message = std::move(message)]() mutable {
        auto self = weak.lock();
        auto host = weakHost.lock();
        if (self && host && !self->stopping_ && host == self->channel_)
          self->handleMessage(std::move(message));
      });
    }
  };
  return host;
}

}  // namespace velmoria
