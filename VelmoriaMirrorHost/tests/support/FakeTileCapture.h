#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Capture/MirrorTileCapturing.h"

namespace velmoria::testing {

// A tile capture the test drives: its start succeeds, fails or never ends as
// told; frames and stops by itself come when the test says. Completions run
// later on the queue that made the call, as a real capture's do.
class FakeTileCapture : public MirrorTileCapturing {
 public:
  enum class StartOutcome { succeed, fail, hang };

  StartOutcome startOutcome = StartOutcome::succeed;
  std::optional<MirrorCaptureError> startError;  // for StartOutcome::fail
  std::optional<MirrorCaptureError> stopError;   // a stop that fails with it

  void setFrameHandler(MirrorFrameHandler handler) override;
  void setStopHandler(MirrorStopHandler handler) override;
  void start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
             MirrorCaptureCompletion completion) override;
  void stop(MirrorCaptureCompletion completion) override;

  // As if the tile's capture queue delivered a frame, or its stream ended.
  void deliver(platform::PixelBufferRef frame);
  void endByItself(const MirrorCaptureError& error);

  std::optional<MirrorCompositeLayout::Tile> startedTile() const;
  std::int64_t startedRate() const;
  int stopCount() const { return stops_; }

 private:
  mutable std::mutex mutex_;
  MirrorFrameHandler frameHandler_;
  MirrorStopHandler stopHandler_;
  std::optional<MirrorCompositeLayout::Tile> tile_;
  std::int64_t rate_ = 0;
  MirrorCaptureCompletion hungStart_;  // kept so a hung start never completes
  std::atomic<int> stops_{0};
};

}  // namespace velmoria::testing
