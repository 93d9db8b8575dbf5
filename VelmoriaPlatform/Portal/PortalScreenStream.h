#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "VelmoriaPlatform/Capture/CapturePacer.h"
#include "VelmoriaPlatform/Capture/PictureConverter.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Portal/PipeWireStream.h"
#include "VelmoriaPlatform/Portal/PortalError.h"

namespace velmoria::platform {

// A running capture of one monitor the desktop shares through the portal,
// delivered as a ScreenStream delivers an X display: PipeWire hands over a
// picture whenever the screen changed (the pointer drawn in by the desktop);
// the newest one waits in a slot, and at points of a grid of the frame
// interval (CapturePacer) it is converted into a 4:2:0 frame of the
// configured size from the stream's pool, no new frame while `queueDepth`
// frames are still held by receivers. A still screen gives no frames.
//
// Frames and the stop handler run on `queue`. The stream ends by itself, and
// tells the stop handler once, when PipeWire ends it or when the monitor's
// picture changes size (a display change for its owner). Releasing the
// stream stops it.
class PortalScreenStream : public std::enable_shared_from_this<PortalScreenStream> {
 public:
  struct Configuration {
    int width = 0;
    int height = 0;
    std::chrono::nanoseconds minimumFrameInterval = std::chrono::nanoseconds(16'666'667);
    int queueDepth = 3;
    int conversionThreads = 0;
  };
  using OutputHandler = std::function<void(PixelBufferRef frame)>;
  using StopHandler = std::function<void(const PortalError& error)>;

  static std::shared_ptr<PortalScreenStream> create(Configuration configuration,
                                                    std::shared_ptr<DispatchQueue> queue,
                                                    OutputHandler output, StopHandler stopped);
  ~PortalScreenStream();
  PortalScreenStream(const PortalScreenStream&) = delete;
  PortalScreenStream& operator=(const PortalScreenStream&) = delete;

  // Connects to the node over `remoteFd` (taken over). Throws PortalError
  // (failed) when PipeWire refuses, or (failed) for a size the converter
  // cannot make. Call once, on `queue`.
  void start(int remoteFd, std::uint32_t nodeId);
  // Disconnects; no frame or stop report follows. On `queue`.
  void stop();
  bool isCapturing() const { return capturing_.load(); }

 private:
  PortalScreenStream(Configuration configuration, std::shared_ptr<DispatchQueue> queue, OutputHandler output,
                     StopHandler stopped);

  // On the PipeWire thread.
  void received(const PipeWireStream::Picture& picture);
  void endedByProducer(const std::string& reason);
  // On the queue.
  void markDirty();
  void scheduleGrab();
  void grab(CapturePacer::TimePoint gridPoint);
  void endBySelf(const PortalError& error);

  const Configuration configuration_;
  const std::shared_ptr<DispatchQueue> queue_;
  const OutputHandler output_;
  const StopHandler stopped_;
  std::atomic<bool> capturing_{false};

  // Handed over from the PipeWire thread.
  std::mutex slotLock_;
  PixelBufferRef newest_;
  PixelBufferRef spare_;
  std::optional<std::pair<int, int>> firstSize_;
  bool dirtyPosted_ = false;

  // On the queue.
  std::unique_ptr<PipeWireStream> pipewire_;
  std::unique_ptr<PictureConverter> converter_;
  std::shared_ptr<CapturePacer> pacer_;
  std::shared_ptr<DispatchWorkItem> pendingGrab_;
  bool dirty_ = false;
  bool running_ = false;
};

}  // namespace velmoria::platform
