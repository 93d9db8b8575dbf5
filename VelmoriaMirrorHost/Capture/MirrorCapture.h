#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureNoDisplay.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureStream.h"
#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"
#include "VelmoriaMirrorHost/Capture/MirrorTileCapturing.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaPlatform/Capture/XConnectionService.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

// Captures one display or one window of the X screen and hands every complete
// frame (4:2:0, exactly pixelSize(), scaled from the screen's pixels and
// converted on the capture's side) to the frame handler on its queue
// "mirror.capture". A still picture gives no frames. Grabs follow the
// picture's changes, at most at the frame rate, and are timed to the frames'
// consumer (see platform::CapturePacer). A stop that overtakes a start wins:
// the start ends with a CancellationError and leaves no stream running. Each
// start makes its stream with the maker handed in (by default a
// platform::ScreenStream, which grabs as said above).
class MirrorCapture final : public MirrorHostCapturing,
                            public MirrorTileCapturing,
                            public std::enable_shared_from_this<MirrorCapture> {
 public:
  using Source = MirrorCaptureSource;
  using NoDisplay = MirrorCaptureNoDisplay;

  // `x`: the X display to capture, from the owner. Streams are
  // platform::ScreenStreams (MirrorScreenStream::create).
  static std::shared_ptr<MirrorCapture> create(std::shared_ptr<platform::XConnectionService> x);
  // `makeStream`: makes the stream of each start, on the capture's queue.
  static std::shared_ptr<MirrorCapture> create(std::shared_ptr<platform::XConnectionService> x,
                                               MirrorCaptureStreamMaker makeStream);
  ~MirrorCapture() override;

  void setFrameHandler(MirrorFrameHandler handler) override;
  void setStopHandler(MirrorStopHandler handler) override;
  MirrorPixelSize pixelSize() const override;
  std::optional<std::uint32_t> displayID() const override;

  void start(const Source& source, std::optional<std::int64_t> maxLongEdge, std::int64_t framesPerSecond,
             MirrorCaptureCompletion completion) override;
  void start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
             MirrorCaptureCompletion completion) override;
  void stop(MirrorCaptureCompletion completion) override;
  // Nothing to do: a capture keeps no picture of its own.
  void refresh() override {}

  // Where the source lies on the X screen, in root-window pixels (one pixel
  // per point): none for a display or window that is not there; the main
  // display's rectangle (empty when the server cannot be reached).
  static std::optional<MirrorRect> screenRect(const Source& source, platform::XConnectionService& x);

 private:
  MirrorCapture(std::shared_ptr<platform::XConnectionService> x, MirrorCaptureStreamMaker makeStream);

  using Completion = std::function<void(MirrorCaptureResult)>;

  // MirrorCapture+Start.cpp.
  void startSourceOnQueue(const Source& source, std::optional<std::int64_t> maxLongEdge,
                          std::int64_t framesPerSecond, const Completion& done);
  void startTileOnQueue(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                        const Completion& done);
  void startStream(const std::shared_ptr<platform::XConnection>& connection,
                   platform::ScreenStreamFilter filter, MirrorPixelSize size, std::int64_t framesPerSecond,
                   const Completion& done);
  // `done`, recording `display` (none for a window) as the one shown when the start succeeded.
  Completion recordingDisplay(std::optional<std::uint32_t> display, Completion done);

  void accept(const std::shared_ptr<MirrorCaptureStream>& stream, platform::PixelBufferRef frame);
  void streamStopped(const std::shared_ptr<MirrorCaptureStream>& stream, const platform::CaptureError& error);
  void recordDisplay(std::optional<std::uint32_t> display);

  const std::shared_ptr<platform::XConnectionService> x_;
  const MirrorCaptureStreamMaker makeStream_;
  const std::shared_ptr<platform::DispatchQueue> queue_;

  // Written at the end of a successful start; read without the lock.
  std::atomic<std::int64_t> pixelWidth_{0};
  std::atomic<std::int64_t> pixelHeight_{0};
  // Bit 32 set: a display, its identifier in the low 32 bits.
  std::atomic<std::uint64_t> display_{0};

  // `lock_` guards these; no platform or handler call is made while held.
  mutable std::mutex lock_;
  std::shared_ptr<MirrorCaptureStream> stream_;
  bool stopRequested_ = false;
  MirrorFrameHandler frameHandler_;
  MirrorStopHandler stopHandler_;
};

}  // namespace velmoria
