/*
 * Stands in for a viewer session by recording the controller's requests in public fields and
 * passing input to the rig's callback until it is stopped. Picture changes go out through the sink
 * the controller supplied.
 */
#include "VelmoriaMirrorViewer/tests/display/support/FakeAttemptSession.h"

#include <utility>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::displaytest {

FakeAttemptSession::FakeAttemptSession(MirrorViewerSession::Parameters parameters, Sent sent)
    : parameters_(std::move(parameters)),
      sent_(std::move(sent)),
      clipboard_(ViewerClipboardSession::create(
          parameters_.settings.clipboardQueue ? parameters_.settings.clipboardQueue
                                              : platform::DispatchQueue::create("mirror.viewer.clipboard"),
          parameters_.settings.clipboardIdleTimeout, parameters_.settings.clipboardSchedule)) {}

FakeAttemptSession::~FakeAttemptSession() {
  clipboard_->close();
}

void FakeAttemptSession::sendInput(MirrorInputEvent event) {
  if (sent_ && !stopped) sent_(event);
}

void FakeAttemptSession::requestVolume(MirrorVolumeAction action, std::uint32_t id) {
  volumeRequests.emplace_back(action, id);
}

void FakeAttemptSession::stop() {
  stopped = true;
  clipboard_->close();
}

void FakeAttemptSession::unpair() {
  unpaired = true;
  stop();
}

void FakeAttemptSession::requestClose(std::function<void(bool stopped)> completion) {
  // Only stored: the close stays pending until the test calls the completion, and `stopped` is
  // left as it was.
  closeRequests.push_back(std::move(completion));
}

void FakeAttemptSession::pictureShown() {
  parameters_.sink->readiness().pictureShown();
}

void FakeAttemptSession::pictureLost() {
  parameters_.sink->readiness().flushed();
}

}  // namespace velmoria::displaytest
