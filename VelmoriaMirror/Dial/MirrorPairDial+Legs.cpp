// The legs of one round: a lookup and a channel per endpoint, the proof
// sent on each channel that comes up, and what its states and messages mean.
#include <chrono>
#include <utility>
#include <variant>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

using platform::NetConnectionState;
using platform::NetError;

namespace {

// The host's refusal of the pair: it does not know the pre-shared-key
// identity. Every other failure is mere loss.
bool isRefusal(const NetError* error) {
  return error != nullptr && error->kind == NetError::Kind::unknownPskIdentity;
}

bool isRefusal(const std::optional<NetError>& error) {
  return isRefusal(error ? &*error : nullptr);
}

}  // namespace

void MirrorPairDial::openRound() {
  const std::uint64_t round = round_;
  legs_.clear();
  legs_.resize(endpoints_.size());

  // The legs are made first and started in a second pass, so that every leg
  // exists when the first one reports.
  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    if (const auto* hostPort = std::get_if<MirrorEndpoint::HostPort>(&endpoints_[i].value)) {
      legs_[i].channel = MirrorChannel::create(
          platform::NetConnection::create(platform::NetEndpoint{hostPort->host, hostPort->port}, parameters_),
          queue_);
    } else if (lookup_) {
      const auto& service = std::get<MirrorEndpoint::Service>(endpoints_[i].value);
      legs_[i].lookup = lookup_(service, std::chrono::duration_cast<std::chrono::milliseconds>(timeout_));
    }
  }

  for (std::size_t i = 0; i < endpoints_.size(); ++i) {
    // A leg that ended the round or the dial on the way stops the loop.
    if (finished_ || round != round_) return;
    Leg& leg = legs_[i];
    if (leg.channel) {
      startChannel(i);
    } else if (leg.lookup) {
      startLookup(i);
    } else {
      lost(i);  // a service nothing can look up
    }
  }
}

void MirrorPairDial::startLookup(std::size_t index) {
  // The lookup answers on a thread of its own; the answer hops to the queue.
  legs_[index].lookup->start([weak = weak_from_this(), weakQueue = std::weak_ptr(queue_), round = round_,
                              index](const MirrorServiceLookup::Outcome& outcome) {
    auto queue = weakQueue.lock();
    if (!queue) return;
    queue->async([weak, round, index, outcome] {
      if (auto self = weak.lock()) self->lookedUp(round, index, outcome);
    });
  });
}

void MirrorPairDial::lookedUp(std::uint64_t round, std::size_t index,
                              const MirrorServiceLookup::Outcome& outcome) {
  if (finished_ || round != round_ || index >= legs_.size() || !legs_[index].lookup) return;
  legs_[index].lookup.reset();

  const auto* service = std::get_if<platform::ResolvedService>(&outcome);
  if (service == nullptr || service->addresses.empty() || service->port == 0) {
    // Not found, no daemon, or no time left: the service counts as lost.
    return lost(index);
  }
  legs_[index].channel = MirrorChannel::create(
      platform::NetConnection::create(platform::NetEndpoint{service->addresses.front(), service->port},
                                      parameters_),
      queue_);
  startChannel(index);
}

void MirrorPairDial::startChannel(std::size_t index) {
  MirrorChannel& channel = *legs_[index].channel;
  channel.onState = [weak = weak_from_this(), round = round_, index](const NetConnectionState& state) {
    if (auto self = weak.lock()) self->stateChanged(round, index, state);
  };
  channel.onMessage = [weak = weak_from_this(), round = round_, index](const MirrorMessage& message) {
    if (auto self = weak.lock()) self->received(round, index, message);
  };
  channel.start();
}

void MirrorPairDial::stateChanged(std::uint64_t round, std::size_t index, const NetConnectionState& state) {
  if (finished_ || round != round_ || index >= legs_.size() || !legs_[index].channel) return;
  // Held here: an outcome empties the legs.
  const std::shared_ptr<MirrorChannel> channel = legs_[index].channel;

  std::visit(Overloaded{
                 [&](const NetConnectionState::Ready&) { sendProof(*channel); },
                 [&](const NetConnectionState::Waiting& waiting) {
                   // Waiting for any other reason goes on until the timeout.
                   if (isRefusal(&waiting.error)) {
                     channel->cancel();
                     refused(index);
                   }
                 },
                 [&](const NetConnectionState::Failed& failed) {
                   if (isRefusal(&failed.error) || isRefusal(channel->receiveError())) {
                     refused(index);
                   } else {
                     lost(index);
                   }
                 },
                 [&](const NetConnectionState::Cancelled&) {
                   if (isRefusal(channel->receiveError())) {
                     refused(index);
                   } else {
                     lost(index);
                   }
                 },
                 // Still coming up: nothing to do yet.
                 [](const NetConnectionState::Setup&) {},
                 [](const NetConnectionState::Preparing&) {},
             },
             state.value);
}

void MirrorPairDial::received(std::uint64_t round, std::size_t index, const MirrorMessage& message) {
  if (finished_ || round != round_ || index >= legs_.size() || !legs_[index].channel) return;
  const auto* pairing = std::get_if<MirrorMessage::Pairing>(&message.value);
  if (pairing == nullptr) return;

  if (const auto* addresses = std::get_if<MirrorPairingMessage::Addresses>(&pairing->message.value)) {
    const std::shared_ptr<MirrorChannel> channel = legs_[index].channel;
    finish(Outcome::connected(channel, addresses->addresses), channel);
  } else if (std::holds_alternative<MirrorPairingMessage::Busy>(pairing->message.value)) {
    finish(Outcome::busy());
  }
}

void MirrorPairDial::sendProof(MirrorChannel& channel) {
  const std::optional<Bytes> binding = channel.channelBinding();
  if (!binding) {
    // Nothing to bind the proof to; the cancel reports back as a loss.
    channel.cancel();
    return;
  }
  MirrorIntroduction introduction;
  introduction.proof =
      MirrorPairProof{pair_.id, attempt_, MirrorPairCrypto::proof(pair_.key.reveal(), *binding, attempt_)};
  introduction.display = display_;
  introduction.showAll = showAll_;
  introduction.viewing = viewing_;
  if (quality_ != MirrorQuality::standard) introduction.quality = quality_;
  introduction.formByte = formByte_;
  introduction.name = name_;
  channel.send(MirrorMessage::introduction(std::move(introduction)));
}

void MirrorPairDial::refused(std::size_t index) {
  // The round this refusal belongs to: counting the leg as lost may already
  // have moved on to the next round, whose own timer must not be set here.
  const std::uint64_t round = round_;
  const bool alreadyRefused = refused_;
  refused_ = true;
  lost(index);
  if (alreadyRefused || finished_ || round != round_) return;
  cancelRoundChange_ =
      after(settings_.roundChangeDelay, [round](MirrorPairDial& self) { self.changeRoundAfterDelay(round); });
}

void MirrorPairDial::lost(std::size_t index) {
  lost_.insert(index);
  if (lost_.size() < legs_.size()) return;
  // Every leg of the round has ended.
  if (refused_) {
    changeRound();
  } else {
    finish(Outcome::failed());
  }
}

}  // namespace velmoria
