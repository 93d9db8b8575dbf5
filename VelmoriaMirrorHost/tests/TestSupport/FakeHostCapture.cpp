/*
 * Stands in for a capture and leaves its timing to the test. Start and stop either complete at
 * once through completeOn() or park their completion together with the caller's queue until
 * finishStart() or finishStop() releases it. Frames and the capture's own end go straight to the
 * stored handlers on the calling thread. One mutex guards handlers, held completions and the start
 * record, and it is released before a handler or completion is called.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostCapture.h"

#include <cstring>

#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

namespace {

// No error means success. Without a queue the completion runs inside this call, before the caller
// goes on; with one it is posted and runs later.
void completeOn(const std::shared_ptr<platform::DispatchQueue>& queue,
                const MirrorCaptureCompletion& completion, const std::optional<MirrorCaptureError>& error) {
  if (!completion) return;
  const auto result = error ? MirrorCaptureResult::failure(*error) : MirrorCaptureResult::success();
  if (queue) return queue->async([completion, result] { completion(result); });
  completion(result);
}

}  // namespace

platform::PixelBufferRef testFrame(int width, int height, std::uint8_t grey) {
  auto frame = platform::PixelBuffer::create(platform::PixelFormat::yuv420p, width, height);
  std::memset(frame->data(), grey, frame->byteCount());
  return frame;
}

MirrorCaptureError captureError(const std::string& message) {
  return platform::CaptureError(platform::CaptureError::Kind::connectionLost, message);
}

FakeHostCapture::FakeHostCapture(MirrorPixelSize size, std::optional<std::uint32_t> display)
    : size_(size), display_(display) {}

void FakeHostCapture::setFrameHandler(MirrorFrameHandler handler) {
  std::lock_guard lock(mutex_);
  frameHandler_ = std::move(handler);
}

void FakeHostCapture::setStopHandler(MirrorStopHandler handler) {
  std::lock_guard lock(mutex_);
  stopHandler_ = std::move(handler);
}

MirrorPixelSize FakeHostCapture::pixelSize() const {
  std::lock_guard lock(mutex_);
  // The size is zero until start() is called. Nothing clears started_, so the size also stays
  // after a stop.
  return started_ ? size_ : MirrorPixelSize{};
}

std::optional<std::uint32_t> FakeHostCapture::displayID() const {
  return display_;
}

void FakeHostCapture::start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
                            std::int64_t framesPerSecond, MirrorCaptureCompletion completion) {
  // The queue is read while the caller is still running on it, because finishStart() may come from
  // another thread and must still answer here.
  auto queue = platform::DispatchQueue::current();
  {
    std::lock_guard lock(mutex_);
    // Recorded before the outcome is looked at, so started() and pixelSize() answer for a held or
    // failed start too.
    started_ = Started{source, maxLongEdge, framesPerSecond};
    if (startOutcome == StartOutcome::hold) {
      heldStart_ = std::move(completion);
      heldQueue_ = queue;
      return;
    }
  }
  // A failing start needs startError set as well, since completeOn() takes an empty error as
  // success.
  completeOn(queue, completion, startOutcome == StartOutcome::fail ? startError : std::nullopt);
}

void FakeHostCapture::finishStart(const std::optional<MirrorCaptureError>& error) {
  MirrorCaptureCompletion completion;
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    // Taking the completion out makes it run once at most: a second finishStart() finds nothing
    // and does nothing.
    completion = std::exchange(heldStart_, nullptr);
    queue = std::exchange(heldQueue_, nullptr);
  }
  completeOn(queue, completion, error);
}

void FakeHostCapture::stop(MirrorCaptureCompletion completion) {
  // Counted on arrival, so a held stop already shows in stopCount().
  ++stops_;
  {
    std::lock_guard lock(mutex_);
    if (holdStops_) {
      heldStops_.emplace_back(std::move(completion), platform::DispatchQueue::current());
      return;
    }
  }
  completeOn(platform::DispatchQueue::current(), completion, stopError);
}

void FakeHostCapture::holdStops(bool hold) {
  std::lock_guard lock(mutex_);
  holdStops_ = hold;
}

bool FakeHostCapture::finishStop(const std::optional<MirrorCaptureError>& error) {
  std::vector<std::pair<MirrorCaptureCompletion, std::shared_ptr<platform::DispatchQueue>>> held;
  {
    std::lock_guard lock(mutex_);
    // The whole list is taken at once. A stop made by one of these completions while stops are
    // held lands in the new list and waits for the next finishStop().
    held.swap(heldStops_);
  }
  for (auto& [completion, queue] : held) completeOn(queue, completion, error);
  return !held.empty();
}

bool FakeHostCapture::deliver() {
  // Uses the configured size, not pixelSize(), so a frame sent before start() still has real
  // dimensions.
  return deliver(testFrame(static_cast<int>(size_.width), static_cast<int>(size_.height)));
}

bool FakeHostCapture::deliver(platform::PixelBufferRef frame) {
  MirrorFrameHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Called from a copy outside the lock, so the handler may replace itself or stop the capture.
    handler = frameHandler_;
  }
  if (!handler) return false;
  handler(std::move(frame));
  return true;
}

void FakeHostCapture::endByItself(const MirrorCaptureError& error) {
  MirrorStopHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = stopHandler_;
  }
  if (handler) handler(error);
}

std::optional<FakeHostCapture::Started> FakeHostCapture::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool FakeHostCapture::hasFrameHandler() const {
  std::lock_guard lock(mutex_);
  return frameHandler_ != nullptr;
}

}  // namespace velmoria::hosttest
