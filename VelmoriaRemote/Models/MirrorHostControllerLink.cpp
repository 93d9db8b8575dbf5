#include "VelmoriaRemote/Models/MirrorHostControllerLink.h"

namespace velmoria {

void MirrorHostControllerLink::setIdentity(Identity identity) {
  host_->name = std::move(identity.name);
  host_->macID = std::move(identity.macID);
  host_->pairPort = identity.pairPort;
}

void MirrorHostControllerLink::setCallbacks(Callbacks callbacks) {
  host_->onChange = std::move(callbacks.onChange);
  if (callbacks.onPaired) {
    // The model stores every paired device alike, whatever invitation paired it.
    host_->onPaired = [onPaired = std::move(callbacks.onPaired)](
                          const MirrorPairedDevice& device, const std::optional<std::string>&,
                          MirrorHostController::PairedReply reply) { onPaired(device, std::move(reply)); };
  } else {
    host_->onPaired = nullptr;
  }
  host_->onPairCancelled = std::move(callbacks.onPairCancelled);
  host_->onUnpaired = std::move(callbacks.onUnpaired);
  host_->onPairPortChanged = std::move(callbacks.onPairPortChanged);
  host_->onPairForm = std::move(callbacks.onPairForm);
  host_->onPairName = std::move(callbacks.onPairName);
}

void MirrorHostControllerLink::start(const std::string& requestID, bool pairing, StartCompletion completion) {
  // The model's generation counter, not cancellation, retires an invitation;
  // the start's handle is not kept.
  host_->start(requestID, pairing, std::move(completion));
}

}  // namespace velmoria
