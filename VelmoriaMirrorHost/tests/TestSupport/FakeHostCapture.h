#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"

namespace velmoria::platform {
class DispatchQueue;
}

namespace velmoria::hosttest {

// A picture source the test drives: its start succeeds, fails or waits as
// told, frames come when the test delivers them (from the test's thread, as
// if from the capture's queue), and it can end by itself. Completions run
// later on the queue that made the call, as a real capture's do.
class FakeHostCapture : public MirrorHostCapturing {
 public:
  enum class StartOutcome { succeed, fail, hold };

  struct Started {
    MirrorCaptureSource source;
    std::optional<std::int64_t> maxLongEdge;
    std::int64_t framesPerSecond = 0;
  };

  explicit FakeHostCapture(MirrorPixelSize size = {64, 48},
                           std::optional<std::uint32_t> display = std::nullopt);

  // Set before the session starts the capture.
  StartOutcome startOutcome = StartOutcome::succeed;
  std::optional<MirrorCaptureError> startError;  // for StartOutcome::fail
  std::optional<MirrorCaptureError> stopError;   // every stop fails with it while set

  void setFrameHandler(MirrorFrameHandler handler) override;
  void setStopHandler(MirrorStopHandler handler) override;
  MirrorPixelSize pixelSize() const override;
  std::optional<std::uint32_t> displayID() const override;
  void start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
             std::int64_t framesPerSecond, MirrorCaptureCompletion completion) override;
  void stop(MirrorCaptureCompletion completion) override;
  void refresh() override { ++refreshes_; }

  // Ends a held start (on the queue that made it).
  void finishStart(const std::optional<MirrorCaptureError>& error = std::nullopt);
  // Stops wait for finishStop() while held.
  void holdStops(bool hold);
  // Ends the held stops; false when none waits.
  bool finishStop(const std::optional<MirrorCaptureError>& error = std::nullopt);
  // A new frame of the capture's size; false when nobody takes frames.
  bool deliver();
  bool deliver(platform::PixelBufferRef frame);
  void endByItself(const MirrorCaptureError& error);

  std::optional<Started> started() const;
  bool hasFrameHandler() const;
  int stopCount() const { return stops_; }
  int refreshCount() const { return refreshes_; }

 private:
  const MirrorPixelSize size_;
  const std::optional<std::uint32_t> display_;
  mutable std::mutex mutex_;
  MirrorFrameHandler frameHandler_;
  MirrorStopHandler stopHandler_;
  std::optional<Started> started_;
  MirrorCaptureCompletion heldStart_;
  std::shared_ptr<platform::DispatchQueue> heldQueue_;
  bool holdStops_ = false;
  std::vector<std::pair<MirrorCaptureCompletion, std::shared_ptr<platform::DispatchQueue>>> heldStops_;
  std::atomic<int> stops_{0};
  std::atomic<int> refreshes_{0};
};

// A 4:2:0 frame of `width` × `height` filled with one grey.
platform::PixelBufferRef testFrame(int width, int height, std::uint8_t grey = 128);

// A capture error with `message` (the X server's kind: connection lost).
MirrorCaptureError captureError(const std::string& message);

}  // namespace velmoria::hosttest
