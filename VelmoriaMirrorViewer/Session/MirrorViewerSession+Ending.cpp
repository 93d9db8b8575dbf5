// Ending a session: the stop step, stop, unpair, requestClose, and the end
// of the attached channel.
#include <memory>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

void MirrorViewerSession::stop() {
  clipboard_->close();
  cancelRoute();
  hop([](MirrorViewerSession& self) { self.stopStep(); });
}

void MirrorViewerSession::unpair() {
  clipboard_->close();
  cancelRoute();
  hop([](MirrorViewerSession& self) { self.unpairOnQueue(); });
}

void MirrorViewerSession::requestClose(std::function<void(bool stopped)> completion) {
  hop([completion = std::move(completion)](MirrorViewerSession& self) {
    self.requestCloseOnQueue(completion);
  });
}

void MirrorViewerSession::stopStep() {
  if (stopped_) return;
  stopped_ = true;
  if (cancelGrace_) std::exchange(cancelGrace_, nullptr)();
  if (cancelUnpairLimit_) std::exchange(cancelUnpairLimit_, nullptr)();
  clipboard_->close();
  if (channel_) {
    // The handlers go first, so that the cancelled connection reports nothing.
    channel_->onMessage = nullptr;
    channel_->onState = nullptr;
    channel_->cancel();
    channel_.reset();
  }
  pairing_.reset();
  decoder_->invalidate();
}

void MirrorViewerSession::unpairOnQueue() {
  if (stopped_ || !proven_ || !channel_) return stopStep();

  channel_->onMessage = nullptr;
  channel_->onState = nullptr;
  // A peer that has stopped reading would hold the send for ever: the stop
  // follows the send, or the limit, whichever comes first. Both keep the
  // session until then, since its owner may already have let it go.
  auto stopLater = [self = shared_from_this()] { self->queue_->async([self] { self->stopStep(); }); };
  cancelUnpairLimit_ = schedule_(unpairLimit_, stopLater);
  channel_->send(MirrorMessage::pairing(MirrorPairingMessage::unpair()),
                 [stopLater](const Result<void, platform::NetError>&) { stopLater(); });
}

void MirrorViewerSession::requestCloseOnQueue(const std::function<void(bool stopped)>& completion) {
  const auto complete = [&completion](bool stopped) {
    if (completion) completion(stopped);
  };
  if (stopped_) return complete(false);
  // An ended channel reports its end itself; the session stops then.
  if (channel_ && channel_->ended()) return complete(false);
  clipboard_->close();
  cancelRoute();
  stopStep();
  complete(true);
}

void MirrorViewerSession::channelStateChanged(const platform::NetConnectionState& state) {
  if (stopped_) return;
  if (!state.isFailed() && !state.isCancelled()) return;
  // The stop step lets go of the pairing: whether it still waited for the
  // host's answer is read first.
  const bool pairingUnanswered = pairing_ && pairing_->pending.has_value();
  stopStep();
  if (pairingUnanswered && callbacks_.onPairingNotStored) callbacks_.onPairingNotStored();
  if (callbacks_.onEnded) callbacks_.onEnded();
}

}  // namespace velmoria
