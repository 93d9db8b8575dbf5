/*
 * Runs one pairing exchange for a host session. open() starts the window, offer() sends a random
 * pair identifier with a fresh public key, accept() turns the viewer's answer into a paired
 * device, and sendStored() reports back once the owner has replied. offer() and accept() check
 * what the earlier steps left behind, so out of order they do nothing.
 */
#include "VelmoriaMirrorHost/Session/MirrorHostPairingOffer.h"

#include <atomic>
#include <utility>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

std::shared_ptr<MirrorHostPairingOffer> MirrorHostPairingOffer::create(Parts parts) {
  return std::shared_ptr<MirrorHostPairingOffer>(new MirrorHostPairingOffer(std::move(parts)));
}

MirrorHostPairingOffer::MirrorHostPairingOffer(Parts parts)
    : queue_(std::move(parts.queue)),
      clock_(parts.clock ? std::move(parts.clock) : platform::SystemClock::shared()),
      form_(std::move(parts.form)) {}

MirrorHostPairingOffer::~MirrorHostPairingOffer() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostPairingOffer");
}

void MirrorHostPairingOffer::open(std::chrono::nanoseconds window) {
  // Until this is set, offer() and accept() do nothing. The end is exclusive: opened at 100 s for
  // 60 s, a call at exactly 160 s is too late.
  deadline_ = clock_->continuous() + window;
}

void MirrorHostPairingOffer::viewerIntroduced(const MirrorIntroduction& introduction) {
  // The presence of the byte decides, whatever form() makes of its value.
  viewerReadsForm_ = introduction.formByte.has_value();
  viewerForm_ = introduction.form();
  viewerName_ = introduction.name;
}

void MirrorHostPairingOffer::offer(MirrorDeviceKind kind, const Bytes& mac) {
  if (offeredPair_ || !deadline_) return;
  auto channel = channel_.lock();
  if (clock_->continuous() >= *deadline_ || !channel) return;
  try {
    // The identifier and key are made before any member changes, so a CryptoError here leaves
    // offeredPair_ empty and a later request can try again.
    Bytes pair = MirrorPairCrypto::randomBytes(16);
    auto key = platform::X25519PrivateKey::generate();
    Bytes publicKey = key.publicKey();
    offeredPair_ = pair;
    offerKey_ = std::move(key);
    offeredKind_ = kind;
    channel->send(
        MirrorMessage::pairing(MirrorPairingMessage::offer(std::move(pair), mac, std::move(publicKey))));
  } catch (const platform::CryptoError& error) {
    platform::Logger("mirror.host").error(std::string("no pairing offer: ") + error.what());
  }
}

MirrorHostPairingOffer::Acceptance MirrorHostPairingOffer::accept(const Bytes& pair, const Bytes& publicKey,
                                                                  const Accepted& accepted,
                                                                  const Cancelled& cancelled) {
  auto channel = channel_.lock();
  if (!offeredPair_ || *offeredPair_ != pair || !offerKey_ || acceptedOffer_ || !deadline_ || !channel)
    return Acceptance::ignored;
  // One acceptance per session: the key is spent whatever follows.
  acceptedOffer_ = true;
  const platform::X25519PrivateKey key = std::move(*offerKey_);
  // A moved-from optional still holds a value, so it is emptied explicitly.
  offerKey_.reset();
  // Checked after the key is spent: a late acceptance gets afterDeadline once, and repeats are
  // ignored.
  if (clock_->continuous() >= *deadline_) return Acceptance::afterDeadline;
  const auto binding = channel->channelBinding();
  if (!binding) return Acceptance::keyFailed;
  MirrorPairedDevice device;
  try {
    // The connection's binding is the salt, so the key is tied to this channel as well as to the
    // pair.
    device.key = MirrorPairCrypto::pairKey(key, {.peerPublicKey = publicKey, .salt = *binding, .info = pair});
  } catch (const platform::CryptoError&) {
    return Acceptance::keyFailed;
  }
  device.id = pair;
  device.kind = offeredKind_.value_or(MirrorDeviceKind::mac);
  device.form = viewerForm_;
  device.name = viewerName_;
  if (!accepted) return Acceptance::handedOver;

  std::weak_ptr<MirrorHostPairingOffer> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  // Copies of the reply share this flag, so the first call uses it up for all of them, even when
  // it brings no addresses.
  auto replied = std::make_shared<std::atomic<bool>>(false);
  StoredReply reply = [weak, queue, replied, pair, cancelled](std::optional<MirrorMacAddresses> addresses) {
    if (replied->exchange(true) || !addresses) return;
    auto target = queue.lock();
    if (!target) {
      if (cancelled) cancelled(pair);
      return;
    }
    // The offer is locked only once on the queue; locking it on the owner's thread could make that
    // thread the last holder and run the destructor there.
    target->async([weak, pair, cancelled, addresses = std::move(*addresses)] {
      if (auto self = weak.lock()) return self->sendStored(pair, addresses, cancelled);
      if (cancelled) cancelled(pair);
    });
  };
  accepted(std::move(device), std::move(reply));
  return Acceptance::handedOver;
}

void MirrorHostPairingOffer::sendStored(const Bytes& pair, const MirrorMacAddresses& addresses,
                                        const Cancelled& cancelled) {
  // After detach() the viewer cannot be told, so the pair is reported as cancelled and provenPair_
  // stays unchanged.
  auto channel = channel_.lock();
  if (!channel) {
    if (cancelled) cancelled(pair);
    return;
  }
  provenPair_ = pair;
  channel->send(MirrorMessage::pairing(MirrorPairingMessage::stored(pair, addresses)));
  if (viewerReadsForm_ && form_) channel->send(MirrorMessage::pairing(MirrorPairingMessage::form(*form_)));
}

}  // namespace velmoria
