/*
 * Starts the screen capture for a session, reacts when the start completes, and stops it again.
 * startCapture() picks a composite of the displays or the single source, and captureStartEnded()
 * then brings up the frame pipeline, volume and control. A CaptureRun ties a start to its stop:
 * captureCleanup() waits on it, so the stop is not issued while the start is still under way.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/Session/MirrorHostControl.h"
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"
#include "VelmoriaMirrorHost/Session/MirrorHostFramePipeline.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionParts.h"
#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

std::int64_t MirrorHostSession::captureLongEdge() const {
  // The smaller limit wins: a setting of 3840 with an encoder limit of 2560 gives 2560, and
  // without an encoder limit 3840 stands.
  if (!services_.encoderLongEdge) return settings_.maxLongEdge;
  return std::min(settings_.maxLongEdge, *services_.encoderLongEdge);
}

void MirrorHostSession::startCapture() {
  // Without a composite, whether unwanted or unavailable, capture_ stays as it was and source_
  // must hold a value.
  const auto composite = wantsAll_ ? displays_->showAll() : std::nullopt;
  if (composite) {
    const MirrorCompositeLayout& layout = composite->first;
    control_->compose(layout);
    capture_ = services_.desktop->makeComposite(layout, composite->second);
    log("Composite " + std::to_string(layout.width) + "x" + std::to_string(layout.height) + " " +
        std::to_string(layout.tiles.size()) + " displays");
  }
  auto run = std::make_shared<CaptureRun>();
  run->capture = capture_;
  captureRun_ = run;

  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  // Both handlers go in before start(), so a frame or failure during the start is not missed.
  capture_->setFrameHandler(frames_->frameHandler());
  capture_->setStopHandler([weak, queue](const MirrorCaptureError& error) {
    if (auto target = queue.lock()) {
      target->async([weak, error] {
        if (auto self = weak.lock()) self->endBecause("Capture failed " + error.description());
      });
    }
  });
  // All displays are captured from the main display's place; the layout decides the rest.
  const MirrorCaptureSource source = composite ? MirrorCaptureSource::mainDisplay() : *source_;
  capture_->start(source, captureLongEdge(), settings_.framesPerSecond,
                  [weak, run](const MirrorCaptureResult& result) {
                    // On this queue: the start was made here.
                    if (auto self = weak.lock()) self->captureStartEnded(run, result);
                    // Called even when the session is gone, because run is held strongly; a stop
                    // waiting in captureCleanup() depends on it.
                    run->startHasEnded();
                  });
}

void MirrorHostSession::captureStartEnded(const std::shared_ptr<CaptureRun>& run,
                                          const MirrorCaptureResult& result) {
  if (!result) return endBecause("Capture failed " + result.error().description());
  if (stopping_) return;
  const MirrorPixelSize size = run->capture->pixelSize();
  const std::optional<std::uint32_t> displayID = run->capture->displayID();
  bool pictureWaiting = false;
  try {
    // A pipeline that cannot start ends the session before volume and control hear that streaming
    // has begun.
    pictureWaiting = frames_->start(size);
  } catch (const MirrorEncoderError& error) {
    return endBecause("Encoder failed " + error.description());
  }
  volume_->streamingStarted();
  control_->streamingStarted();
  captureRun_->capture->refresh();
  log("Capture " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
      std::to_string(settings_.framesPerSecond) + "fps");
  if (displayID) displays_->captured(*displayID);
  if (pictureWaiting && !stopping_) frames_->sendWaitingPicture();
}

std::shared_ptr<MirrorCaptureCleanup> MirrorHostSession::captureCleanup() {
  if (!captureRun_) return nullptr;
  // Callers share one attempt. A successful one stays here, so later calls get the same cleanup
  // rather than stopping the capture twice.
  if (captureCleanup_) return captureCleanup_;
  auto cleanup = std::make_shared<MirrorCaptureCleanup>();
  // Stored before the stop is arranged, so a failure that comes back at once still finds itself
  // here and clears the field.
  captureCleanup_ = cleanup;
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  auto run = captureRun_;
  // The stop waits for the start to end; both complete on this queue.
  run->whenStartEnded([run, cleanup, weak] {
    run->capture->stop([cleanup, weak](const MirrorCaptureResult& result) {
      if (!result) {
        if (auto self = weak.lock()) {
          // A later stop makes a fresh attempt.
          if (self->captureCleanup_ == cleanup) self->captureCleanup_ = nullptr;
          self->log("Capture stop failed " + result.error().description());
        }
      }
      // Runs with or without the session, and after the field is cleared, so a waiter that asks
      // again on failure gets a new attempt.
      cleanup->finish(result);
    });
  });
  return cleanup;
}

}  // namespace velmoria
