// The add-device flow: one invitation at a time, its link shown while its
// session waits for a viewer.
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/HostModelRules.h"

namespace velmoria {

void HostModel::addDevice() {
  if (!isOn() || !pairs_->isLoaded() || isCaptureStuck()) return;
  adding_ = true;
  beginAdding();
}

void HostModel::beginAdding() {
  const std::uint64_t generation = ++request_;
  phase_.set(Phase::opening());
  hasControlPermission_.set(services_.permissions.inputPostingAllowed());
  controlOffered_.set(services_.permissions.inputPostingOffered());
  post([generation](HostModel& model) { model.openLinkTask(generation); });
}

void HostModel::openLinkTask(std::uint64_t generation) {
  if (request_ != generation) return;
  waitingFrom_ = controller_->connections().size();
  // The answer comes on the main thread, but the controller's copy of this
  // closure may be released on the session's queue: held strongly, the model
  // (and the controller it holds) could end there.
  controller_->start(addDeviceRequest, true,
                     [weak = weak_from_this(),
                      generation](Result<MirrorSessionValues, HostModelController::StartError> values) {
                       const auto model = weak.lock();
                       if (!model) return;
                       if (values.ok()) {
                         model->showLink(generation, values.value());
                       } else {
                         model->startFailed(generation, values.error());
                       }
                     });
}

void HostModel::showLink(std::uint64_t generation, const MirrorSessionValues& values) {
  if (request_ != generation) return;
  if (!controller_->isWaiting()) {
    // The invitation's session already got its viewer, or closed.
    adding_ = false;
    start();
    return;
  }
  Phase phase;
  try {
    phase = Phase::waiting(MirrorPairingLink::make(linkScheme, values));
  } catch (const MirrorPairingLink::Failure&) {
    isCaptureStuck_.set(controller_->isCaptureStuck());
    phase = Phase::failed();
  } catch (const EncodingError&) {
    isCaptureStuck_.set(controller_->isCaptureStuck());
    phase = Phase::failed();
  }
  if (request_ == generation) phase_.set(std::move(phase));
}

void HostModel::startFailed(std::uint64_t generation, const HostModelController::StartError& error) {
  const HostModelRules::StartFailure failure = HostModelRules::afterStartFailure(error);
  if (failure.copiesCaptureStuck) isCaptureStuck_.set(controller_->isCaptureStuck());
  // `adding` stays: a later restart opens a new invitation.
  if (request_ == generation) phase_.set(failure.phase);
}

void HostModel::cancelAdding() {
  adding_ = false;
  ++request_;
  post([](HostModel& model) { model.controller_->cancelRequest(addDeviceRequest); });
  start();
}

}  // namespace velmoria
