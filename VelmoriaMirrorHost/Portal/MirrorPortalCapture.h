#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"
#include "VelmoriaMirrorHost/Capture/MirrorTileCapturing.h"
#include "VelmoriaMirrorHost/Geometry/MirrorRect.h"
#include "VelmoriaMirrorHost/Portal/MirrorPortalScreen.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Portal/PortalScreenStream.h"

namespace velmoria {

// Captures one monitor a Wayland desktop shares through the portal
// (MirrorPortalScreen), as MirrorCapture captures an X display: 4:2:0 frames
// of exactly pixelSize() (the monitor's size shrunk to the long edge, sides
// multiples of 16; a tile's size, sides even) on its queue "mirror.capture",
// paced on a grid of the frame rate, none while the screen is still. A
// display that is not shared falls back to the main one; a tile's display
// must be shared; windows cannot be captured through the portal. The
// capture ends by itself when its monitor's stream ends or changes size, or
// the desktop ends the shared session. A stop that overtakes a start wins.
class MirrorPortalCapture final : public MirrorHostCapturing,
                                  public MirrorTileCapturing,
                                  public std::enable_shared_from_this<MirrorPortalCapture> {
 public:
  static std::shared_ptr<MirrorPortalCapture> create(std::shared_ptr<MirrorPortalScreen> screen);
  ~MirrorPortalCapture() override;

  void setFrameHandler(MirrorFrameHandler handler) override;
  void setStopHandler(MirrorStopHandler handler) override;
  MirrorPixelSize pixelSize() const override;
  std::optional<std::uint32_t> displayID() const override;
  void start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
             std::int64_t framesPerSecond, MirrorCaptureCompletion completion) override;
  void start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
             MirrorCaptureCompletion completion) override;
  void stop(MirrorCaptureCompletion completion) override;
  void refresh() override {}

  // Where a source lies in the shared monitors' layout: none for a window
  // or a display that is not shared; the main display's rectangle (empty
  // when nothing is shared).
  static std::optional<MirrorRect> screenRect(const MirrorCaptureSource& source,
                                              const MirrorPortalScreen& screen);

 private:
  explicit MirrorPortalCapture(std::shared_ptr<MirrorPortalScreen> screen);
  void startOnQueue(std::optional<std::uint32_t> display, bool fallBackToMain, MirrorPixelSize size,
                    std::optional<std::int64_t> maxLongEdge, std::int64_t framesPerSecond,
                    const std::function<void(MirrorCaptureResult)>& done);
  void accept(const std::shared_ptr<platform::PortalScreenStream>& stream, platform::PixelBufferRef frame);
  void streamStopped(const std::shared_ptr<platform::PortalScreenStream>& stream,
                     const platform::PortalError& error);

  const std::shared_ptr<MirrorPortalScreen> screen_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  std::atomic<std::int64_t> pixelWidth_{0};
  std::atomic<std::int64_t> pixelHeight_{0};
  std::atomic<std::uint64_t> display_{0};

  mutable std::mutex lock_;
  std::shared_ptr<platform::PortalScreenStream> stream_;
  bool stopRequested_ = false;
  MirrorFrameHandler frameHandler_;
  MirrorStopHandler stopHandler_;
  std::optional<std::uint64_t> watcher_;
};

}  // namespace velmoria
