#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "VelmoriaMirrorHost/Capture/MirrorCompositePoolFailed.h"
#include "VelmoriaMirrorHost/Capture/MirrorCompositeTimeout.h"
#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"
#include "VelmoriaMirrorHost/Capture/MirrorTileCapturing.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCanvas.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeHooks.h"
#include "VelmoriaMirrorHost/Geometry/MirrorCompositeLayout.h"

namespace velmoria {

// All displays in one picture: one tile capture per display of the layout,
// the newest frame of each drawn, scaled, into a fresh pooled 4:2:0 canvas
// on the queue "mirror.composite", at most one canvas per frame interval. The first
// canvas comes as soon as every tile has delivered; the start fails when a
// tile does not start within `timeouts.start` or not every tile delivers
// within `timeouts.firstFrame` after that. The first tile that stops by itself ends
// the composition and is reported once, on the composition's queue.
class MirrorCompositeCapture final : public MirrorHostCapturing,
                                     public std::enable_shared_from_this<MirrorCompositeCapture> {
 public:
  using Timeout = MirrorCompositeTimeout;
  using PoolFailed = MirrorCompositePoolFailed;
  using Hooks = MirrorCompositeHooks;
  using TileFactory = std::function<std::shared_ptr<MirrorTileCapturing>()>;
  using Duration = std::chrono::nanoseconds;
  struct Timeouts {
    Duration start;       // for every tile to start
    Duration firstFrame;  // then for every tile to deliver a frame
  };

  static std::shared_ptr<MirrorCompositeCapture> create(MirrorCompositeLayout layout,
                                                        std::uint32_t representative, TileFactory makeTile,
                                                        Timeouts timeouts, Hooks hooks = {});
  ~MirrorCompositeCapture() override;
  MirrorCompositeCapture(const MirrorCompositeCapture&) = delete;
  MirrorCompositeCapture& operator=(const MirrorCompositeCapture&) = delete;

  const MirrorCompositeLayout& layout() const { return layout_; }

  void setFrameHandler(MirrorFrameHandler handler) override;
  void setStopHandler(MirrorStopHandler handler) override;
  // (0, 0) until a start completed, then the canvas size.
  MirrorPixelSize pixelSize() const override;
  // Always the representative display.
  std::optional<std::uint32_t> displayID() const override;

  // The source and the long edge are not used: the layout decides what is
  // shown and how large. The frame rate goes to the tiles and sets the
  // interval between canvases.
  void start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
             std::int64_t framesPerSecond, MirrorCaptureCompletion completion) override;
  // Stops every tile, in order; fails with the first tile's error, keeping
  // the tiles that did not stop.
  void stop(MirrorCaptureCompletion completion) override;
  // Hands the last canvas to the frame handler again, once one exists.
  void refresh() override;

 private:
  using Continuation = std::function<void(MirrorCaptureResult)>;

  MirrorCompositeCapture(MirrorCompositeLayout layout, std::uint32_t representative, TileFactory makeTile,
                         Timeouts timeouts, Hooks hooks);

  void after(Duration delay, std::function<void()> work);

  // MirrorCompositeCapture+Start.cpp: all on `queue_`.
  void startOnQueue(std::int64_t framesPerSecond, const Continuation& done);
  void within(Duration limit, const std::function<void(Continuation)>& operation, Continuation done);
  void tilesStarted(const std::optional<MirrorCaptureError>& error, const Continuation& done);
  void waitForFirstFrame(Continuation resume);
  void firstFrameOverdue(std::uint64_t round);
  void stopOnQueue(Continuation done);
  void stopTiles(std::vector<std::shared_ptr<MirrorTileCapturing>> tiles, std::size_t next,
                 std::vector<std::shared_ptr<MirrorTileCapturing>> failed,
                 std::optional<MirrorCaptureError> firstError, Continuation done);

  // MirrorCompositeCapture.cpp: tiles' threads, then `queue_`.
  void tileFrame(int index, platform::PixelBufferRef frame);
  void tileStopped(const MirrorCaptureError& error);
  void drain();
  void scheduleCompose();
  bool compose();

  const MirrorCompositeLayout layout_;
  const MirrorCompositeLayout fixedLayout_;
  const std::uint32_t representative_;
  const TileFactory makeTile_;
  const Duration startTimeout_;
  const Duration firstFrameTimeout_;
  const Hooks hooks_;
  const std::shared_ptr<platform::DispatchQueue> queue_;

  std::mutex lock_;  // guards the two handlers
  MirrorFrameHandler frameHandler_;
  MirrorStopHandler stopHandler_;

  std::atomic<std::int64_t> pixelWidth_{0};
  std::atomic<std::int64_t> pixelHeight_{0};

  std::mutex incomingLock_;  // guards incoming_
  MirrorCompositeCanvas::Pictures incoming_;

  // Owned by `queue_`.
  std::vector<std::shared_ptr<MirrorTileCapturing>> tiles_;
  MirrorCompositeCanvas::Pictures pendingTiles_;
  std::set<int> seen_;
  platform::PixelBufferRef canvas_;
  std::shared_ptr<platform::PixelBufferPool> pool_;
  std::unique_ptr<MirrorCompositeCanvas> drawer_;
  Duration interval_ = std::chrono::nanoseconds(16'666'667);
  Duration lastEmit_{0};
  bool scheduled_ = false;
  bool running_ = false;
  Continuation firstFrame_;
  std::uint64_t firstFrameRound_ = 0;  // tells a late overdue timer from the current wait's
};

}  // namespace velmoria
