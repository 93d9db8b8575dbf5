/*
 * Plays a tile capture without a screen: it records what it was asked to do and answers as the
 * test has set it up. Results go back through the caller's dispatch queue, while frames and stream
 * ends run the stored handlers directly on the test's thread. A mutex guards the handlers and the
 * recorded start.
 */
#include "FakeTileCapture.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::testing {

namespace {

void completeLater(const MirrorCaptureCompletion& completion,
                   const std::optional<MirrorCaptureError>& error) {
  const auto result = error ? MirrorCaptureResult::failure(*error) : MirrorCaptureResult::success();
  auto queue = platform::DispatchQueue::current();
  // Queued, the completion runs after the caller's current work has returned. Off a dispatch queue
  // it runs at once, inside the call.
  if (queue) {
    queue->async([completion, result] { completion(result); });
  } else {
    completion(result);
  }
}

}  // namespace

void FakeTileCapture::setFrameHandler(MirrorFrameHandler handler) {
  std::lock_guard lock(mutex_);
  frameHandler_ = std::move(handler);
}

void FakeTileCapture::setStopHandler(MirrorStopHandler handler) {
  std::lock_guard lock(mutex_);
  stopHandler_ = std::move(handler);
}

void FakeTileCapture::start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                            MirrorCaptureCompletion completion) {
  {
    // Recorded before the outcome is chosen, so failed and hung starts show their tile and rate
    // too.
    std::lock_guard lock(mutex_);
    tile_ = tile;
    rate_ = framesPerSecond;
  }
  switch (startOutcome) {
    case StartOutcome::succeed:
      completeLater(completion, std::nullopt);
      break;
    case StartOutcome::fail:
      // Set startError beforehand: completeLater reports success when it is given no error.
      completeLater(completion, startError);
      break;
    case StartOutcome::hang: {
      std::lock_guard lock(mutex_);
      hungStart_ = std::move(completion);
      break;
    }
  }
}

void FakeTileCapture::stop(MirrorCaptureCompletion completion) {
  ++stops_;
  completeLater(completion, stopError);
}

void FakeTileCapture::deliver(platform::PixelBufferRef frame) {
  MirrorFrameHandler handler;
  {
    // The handler is copied under the lock and called outside it, so it may call back into this
    // object without a deadlock.
    std::lock_guard lock(mutex_);
    handler = frameHandler_;
  }
  if (handler) handler(std::move(frame));
}

void FakeTileCapture::endByItself(const MirrorCaptureError& error) {
  MirrorStopHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = stopHandler_;
  }
  if (handler) handler(error);
}

std::optional<MirrorCompositeLayout::Tile> FakeTileCapture::startedTile() const {
  std::lock_guard lock(mutex_);
  return tile_;
}

std::int64_t FakeTileCapture::startedRate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

}  // namespace velmoria::testing
