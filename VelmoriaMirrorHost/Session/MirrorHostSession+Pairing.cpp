#include <atomic>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostChannel.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

void MirrorHostSession::sendOffer(MirrorDeviceKind kind) {
  if (!pairing || offeredPair_ || !pairingDeadline_) return;
  if (clock_->continuous() >= *pairingDeadline_ || !channel_) return;
  try {
    Bytes pair = MirrorPairCrypto::randomBytes(16);
    auto key = platform::X25519PrivateKey::generate();
    Bytes publicKey = key.publicKey();
    offeredPair_ = pair;
    offerKey_ = std::move(key);
    offeredKind_ = kind;
    send(MirrorMessage::pairing(
        MirrorPairingMessage::offer(std::move(pair), pairing->mac, std::move(publicKey))));
  } catch (const platform::CryptoError& error) {
    platform::Logger("mirror.host").error(std::string("no pairing offer: ") + error.what());
  }
}

void MirrorHostSession::acceptPairing(const Bytes& pair, const Bytes& publicKey) {
  if (!offeredPair_ || *offeredPair_ != pair || !offerKey_ || acceptedOffer_ || !pairing || !channel_) return;
  // One acceptance per session: the key is spent whatever follows.
  acceptedOffer_ = true;
  const platform::X25519PrivateKey key = std::move(*offerKey_);
  offerKey_.reset();
  if (!pairingDeadline_ || clock_->continuous() >= *pairingDeadline_)
    return log("Pair accept after deadline");
  const auto binding = channel_->channelBinding();
  if (!binding) return log("Pair key failed");
  MirrorPairedDevice device;
  try {
    device.key = MirrorPairCrypto::pairKey(key, publicKey, *binding, pair);
  } catch (const platform::CryptoError&) {
    return log("Pair key failed");
  }
  device.id = pair;
  device.kind = offeredKind_.value_or(MirrorDeviceKind::mac);
  device.form = viewerForm_;
  device.name = viewerName_;
  if (!onPairAccepted) return;

  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  auto replied = std::make_shared<std::atomic<bool>>(false);
  PairStoredReply reply = [weak, queue, replied, pair,
                           cancelled = onPairCancelled](std::optional<MirrorMacAddresses> addresses) {
    if (replied->exchange(true) || !addresses) return;
    auto target = queue.lock();
    if (!target) {
      if (cancelled) cancelled(pair);
      return;
    }
    target->async([weak, pair, cancelled, addresses = std::move(*addresses)] {
      if (auto self = weak.lock()) return self->sendStored(pair, addresses);
      if (cancelled) cancelled(pair);
    });
  };
  onPairAccepted(std::move(device), std::move(reply));
}

void MirrorHostSession::sendStored(const Bytes& pair, const MirrorMacAddresses& addresses) {
  if (stopping_ || !channel_) {
    if (onPairCancelled) onPairCancelled(pair);
    return;
  }
  provenPair_ = pair;
  send(MirrorMessage::pairing(MirrorPairingMessage::stored(pair, addresses)));
  if (viewerReadsForm_ && form_) send(MirrorMessage::pairing(MirrorPairingMessage::form(*form_)));
}

bool MirrorHostSession::adoptPairCandidate(const std::shared_ptr<MirrorPairCandidate>& candidate,
                                           MirrorCaptureSource source, const Bytes& provenPair,
                                           const MirrorMacAddresses& addresses) {
  return queue_->sync([&] {
    if (stopping_ || source_) {
      candidate->refuse();
      return false;
    }
    std::shared_ptr<MirrorHostChannel> channel;
    auto handOver = candidate->queue()->sync([&] {
      return candidate->handOver(
          [&](const std::shared_ptr<MirrorChannel>& handed) { channel = bindHandedOverChannel(handed); });
    });
    if (!handOver) return false;

    const MirrorPairCandidate::Request& request = candidate->request;
    source_ = source;
    provenPair_ = provenPair;
    wantsAll_ = request.showAll;
    settings_ = settings_.adjusted(request.quality);
    // The pair listener consumed the introduction.
    seenFirstMessage_ = true;
    channel->send(MirrorMessage::pairing(MirrorPairingMessage::addresses(addresses)));
    if (request.readsForm && form_) channel->send(MirrorMessage::pairing(MirrorPairingMessage::form(*form_)));
    adopt(channel);
    if (request.display && !displaysWanted_ && !stopping_) {
      displaysWanted_ = true;
      sendDisplays();
    }
    for (MirrorMessage& message : handOver->held) handleMessage(std::move(message));
    return true;
  });
}

// Runs on the pair listener's queue, where the channel stays: its callbacks
// hop to this session's queue.
std::shared_ptr<MirrorHostChannel> MirrorHostSession::bindHandedOverChannel(
    const std::shared_ptr<MirrorChannel>& channel) {
  auto host = std::make_shared<NetworkHostChannel>(channel);
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<MirrorHostChannel> weakHost = host;
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  channel->onState = [weak, weakHost, queue](const platform::NetConnectionState& state) {
    if (!state.isFailed() && !state.isCancelled()) return;
    if (auto target = queue.lock()) {
      target->async([weak, weakHost] {
        auto self = weak.lock();
        auto host = weakHost.lock();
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
