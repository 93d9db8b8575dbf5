/*
 * Converts the model's identity and callbacks into the host controller's own types and hands
 * invitation starts to it. Ownership of the texts and callbacks moves along with each call.
 */
#include "VelmoriaRemote/Models/MirrorHostControllerLink.h"

namespace velmoria {

void MirrorHostControllerLink::setIdentity(Identity identity) {
  host_->setIdentity({std::move(identity.name), std::move(identity.macID), identity.pairPort});
}

void MirrorHostControllerLink::setCallbacks(Callbacks callbacks) {
  MirrorHostController::Callbacks controllerCallbacks;
  controllerCallbacks.onChange = std::move(callbacks.onChange);
  // Tested before wrapping: the lambda would make the controller's callback look set even when the
  // model gave none, and the call inside it would then fail.
  if (callbacks.onPaired) {
    // The model stores every paired device alike, whatever invitation paired it.
    controllerCallbacks.onPaired = [onPaired = std::move(callbacks.onPaired)](
                                       const MirrorPairedDevice& device, const std::optional<std::string>&,
                                       MirrorHostController::PairedReply reply) {
      // The reply travels on to the model's callback, which thereby answers the controller
      // directly.
      onPaired(device, std::move(reply));
    };
  }
  // These need no adapting and move across as they are.
  controllerCallbacks.onPairCancelled = std::move(callbacks.onPairCancelled);
  controllerCallbacks.onUnpaired = std::move(callbacks.onUnpaired);
  controllerCallbacks.onPairPortChanged = std::move(callbacks.onPairPortChanged);
  controllerCallbacks.onPairForm = std::move(callbacks.onPairForm);
  controllerCallbacks.onPairName = std::move(callbacks.onPairName);
  host_->setCallbacks(std::move(controllerCallbacks));
}

void MirrorHostControllerLink::start(const std::string& requestID, bool pairing, StartCompletion completion) {
  // The model's generation counter, not cancellation, retires an invitation;
  // the start's handle is not kept.
  host_->start(requestID, pairing, std::move(completion));
}

}  // namespace velmoria
