// The host's messages: video, the pairing handshake and its grace, and
// everything handed on to the owner or the clipboard session.
#include <type_traits>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

void MirrorViewerSession::received(MirrorMessage message) {
  if (stopped_) return;
  std::visit(Overloaded{
                 [this](MirrorMessage::Video& video) { receivedVideo(std::move(video.frame)); },
                 [this](MirrorMessage::Volume& volume) {
                   if (callbacks_.onVolume) callbacks_.onVolume(std::move(volume.message));
                 },
                 [this](MirrorMessage::FrameAck& ack) {
                   // A plain acknowledgement means nothing to a viewer.
                   if (ack.clipboard) clipboard_->handle(std::move(*ack.clipboard));
                 },
                 [this](MirrorMessage::Pairing& pairing) { receivedPairing(pairing.message); },
                 [this](MirrorMessage::Displays& displays) {
                   if (callbacks_.onDisplays) callbacks_.onDisplays(std::move(displays.list));
                 },
                 [this](MirrorMessage::Control& control) {
                   // The clipboard is revoked before the owner hears of it.
                   if (!control.controls) clipboard_->revoke();
                   if (callbacks_.onControl) callbacks_.onControl(control.controls);
                 },
                 // Only a viewer sends these.
                 [](MirrorMessage::Input&) {},
                 [](MirrorMessage::Introduction&) {},
                 [](MirrorMessage::KeyFrameRequest&) {},
                 [](MirrorMessage::TakeControl&) {},
             },
             message.value);
}

void MirrorViewerSession::receivedVideo(MirrorVideoFrame frame) {
  // Acknowledged once decoded (the decoder's onFrameFinished): the host
  // sends while fewer than two frames are unacknowledged, so a slow decoder
  // slows the host down instead of letting frames pile up here.
  watchPairing();
  decoder_->decode(std::move(frame));
}

void MirrorViewerSession::receivedPairing(const MirrorPairingMessage& message) {
  std::visit(Overloaded{
                 [this](const MirrorPairingMessage::Offer& offer) { answerOffer(offer); },
                 [this](const MirrorPairingMessage::Stored& stored) { completePairing(stored); },
                 [this](const MirrorPairingMessage::Form& form) {
                   if (callbacks_.onForm) callbacks_.onForm(form.form);
                 },
                 // The dial has read these already; on an attached session
                 // they mean nothing.
                 [](const MirrorPairingMessage::Accept&) {},
                 [](const MirrorPairingMessage::Addresses&) {},
                 [](const MirrorPairingMessage::Busy&) {},
                 [](const MirrorPairingMessage::Unpair&) {},
             },
             message.value);
}

void MirrorViewerSession::answerOffer(const MirrorPairingMessage::Offer& offer) {
  if (!pairing_) return;
  // The key is bound to this TLS connection; without a binding the offer is
  // still used up and goes unanswered.
  const std::optional<Bytes> binding = channel_ ? channel_->channelBinding() : std::nullopt;
  if (auto accept = pairing_->answer(offer, binding)) send(*accept);
}

void MirrorViewerSession::completePairing(const MirrorPairingMessage::Stored& stored) {
  if (!pairing_) return;
  auto pair = pairing_->complete(stored.pair, stored.addresses);
  if (!pair) return;
  proven_ = true;
  if (callbacks_.onPaired) callbacks_.onPaired(std::move(*pair));
}

void MirrorViewerSession::watchPairing() {
  if (!pairing_ || !pairingGrace_ || proven_ || watchingPair_) return;
  watchingPair_ = true;
  cancelGrace_ = schedule_(*pairingGrace_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->stopped_ || self->proven_) return;
    if (self->callbacks_.onPairingMissed) self->callbacks_.onPairingMissed();
  });
}

}  // namespace velmoria
