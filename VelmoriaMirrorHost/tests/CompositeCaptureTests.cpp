#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureNoDisplay.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"
#include "support/CaptureResults.h"
#include "support/FakeTileCapture.h"
#include "support/ManualScheduler.h"
#include "support/RemoteDisplays.h"
#include "support/VideoTestPictures.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using testing::FakeTileCapture;
using testing::solidPicture;
using testing::yuvAt;
using testing::yuvOf;
using testsupport::failedWith;
using Start = FakeTileCapture::StartOutcome;

constexpr auto startTimeout = std::chrono::nanoseconds(5s);
constexpr auto firstFrameTimeout = std::chrono::nanoseconds(3s);
constexpr std::uint32_t representative = 77;

// Y, U, V of one canvas pixel.
std::array<std::uint8_t, 3> pixel(const platform::PixelBuffer& canvas, int x, int y) {
  return yuvAt(canvas, x, y);
}
const std::array<std::uint8_t, 3> red = yuvOf(0, 0, 255), blue = yuvOf(255, 0, 0), green = yuvOf(0, 255, 0),
                                  yellow = yuvOf(0, 255, 255), black = yuvOf(0, 0, 0);

MirrorRemoteDisplay displayAt(std::uint32_t id, std::int32_t x, std::uint32_t width, std::uint32_t height) {
  return testsupport::remoteDisplay(id, x, 0, width, height);
}

// A composition over fake tiles, a manual clock and a manual scheduler, with
// everything it hands out collected. The composition's handlers write into
// a store they hold, so a task of its queue that runs after the harness went
// writes nowhere harmful.
class Harness {
 public:
  explicit Harness(const std::vector<MirrorRemoteDisplay>& displays = {displayAt(1, 0, 64, 48),
                                                                       displayAt(2, 64, 64, 48)}) {
    layout = *MirrorCompositeLayout::make(displays, 3072);
    for (std::size_t i = 0; i < layout.tiles.size(); ++i)
      tiles.push_back(std::make_shared<FakeTileCapture>());
    MirrorCompositeHooks hooks;
    hooks.clock = clock;
    hooks.schedule = scheduler.schedule();
    hooks.allocateCanvas =
        [fails = allocationFails](std::size_t bytes) -> std::unique_ptr<platform::PixelMemory> {
      if (*fails) return nullptr;
      auto memory = platform::PixelBufferPool::heapMemory(bytes);
      std::memset(memory->bytes(), 0xAB, bytes);  // stale contents, as a reused buffer has
      return memory;
    };
    composite = MirrorCompositeCapture::create(
        layout, representative,
        [tiles = tiles, made = std::make_shared<std::size_t>(0)] { return tiles.at((*made)++); },
        {.start = startTimeout, .firstFrame = firstFrameTimeout}, hooks);
    composite->setFrameHandler([out = out](platform::PixelBufferRef canvas) {
      std::lock_guard lock(out->mutex);
      out->canvases.push_back(std::move(canvas));
    });
    composite->setStopHandler([out = out](const MirrorCaptureError& error) {
      std::lock_guard lock(out->mutex);
      out->stops.push_back(error);
    });
  }

  ~Harness() {
    // What the composition's queue still holds runs before the composition goes.
    scheduler.settle();
    composite.reset();
  }

  void start(std::int64_t framesPerSecond = 60) {
    // Source and long edge are not looked at.
    composite->start(MirrorCaptureSource::window(4242), 100, framesPerSecond,
                     [out = out](MirrorCaptureResult result) {
                       std::lock_guard lock(out->mutex);
                       out->startResult = std::move(result);
                       out->changed.notify_all();
                     });
    scheduler.waitForQueue();
    scheduler.settle();
  }

  // Starts and brings the first canvas: red on the first tile, blue on the second.
  void startRunning(std::int64_t framesPerSecond = 60) {
    start(framesPerSecond);
    tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
    tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
    ASSERT_TRUE(waitForStart());
    ASSERT_EQ(canvasCount(), 1u);
  }

  MirrorCaptureResult waitForStart() {
    std::unique_lock lock(out->mutex);
    out->changed.wait_for(lock, 20s, [&] { return out->startResult.has_value(); });
    if (!out->startResult) return MirrorCaptureResult::failure(stuck("the start never ended"));
    return *out->startResult;
  }

  static platform::CaptureError stuck(const std::string& what) {
    return platform::CaptureError(platform::CaptureError::Kind::connectionLost, what);
  }

  bool startEnded() {
    std::lock_guard lock(out->mutex);
    return out->startResult.has_value();
  }

  MirrorCaptureResult stopAndWait() {
    auto done = std::make_shared<std::promise<MirrorCaptureResult>>();
    auto future = done->get_future();
    composite->stop([done](MirrorCaptureResult result) { done->set_value(std::move(result)); });
    if (future.wait_for(20s) != std::future_status::ready) {
      return MirrorCaptureResult::failure(stuck("the stop never ended"));
    }
    return future.get();
  }

  std::size_t canvasCount() {
    std::lock_guard lock(out->mutex);
    return out->canvases.size();
  }
  platform::PixelBufferRef canvas(std::size_t index) {
    std::lock_guard lock(out->mutex);
    return out->canvases.at(index);
  }
  std::vector<MirrorCaptureError> stops() {
    std::lock_guard lock(out->mutex);
    return out->stops;
  }

  // What the composition handed out.
  struct Output {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::PixelBufferRef> canvases;
    std::vector<MirrorCaptureError> stops;
    std::optional<MirrorCaptureResult> startResult;
  };

  MirrorCompositeLayout layout;
  testing::ManualScheduler scheduler;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::vector<std::shared_ptr<FakeTileCapture>> tiles;
  const std::shared_ptr<std::atomic<bool>> allocationFails = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<Output> out = std::make_shared<Output>();
  std::shared_ptr<MirrorCompositeCapture> composite;
};

TEST(CompositeCaptureTests, FirstCanvasComesAsSoonAsEveryTileDelivered) {
  Harness h;
  EXPECT_EQ(h.composite->displayID(), representative);
  h.start(60);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(h.tiles[i]->startedTile(), h.layout.tiles[i]);
    EXPECT_EQ(h.tiles[i]->startedRate(), 60);
  }
  EXPECT_EQ(h.composite->pixelSize(), (MirrorPixelSize{0, 0}));

  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  h.scheduler.settle();
  EXPECT_FALSE(h.startEnded());
  EXPECT_EQ(h.canvasCount(), 0u);

  // The second tile's picture has another size: it is scaled into its rectangle.
  h.tiles[1]->deliver(solidPicture(64, 50, 255, 0, 0));
  ASSERT_TRUE(h.waitForStart());
  ASSERT_EQ(h.canvasCount(), 1u);
  EXPECT_EQ(h.composite->pixelSize(), (MirrorPixelSize{128, 48}));
  EXPECT_EQ(h.composite->displayID(), representative);
  const auto canvas = h.canvas(0);
  EXPECT_EQ(canvas->width(), 128);
  EXPECT_EQ(canvas->height(), 48);
  EXPECT_EQ(pixel(*canvas, 10, 10), red);
  EXPECT_EQ(pixel(*canvas, 63, 47), red);
  EXPECT_EQ(pixel(*canvas, 64, 0), blue);
  EXPECT_EQ(pixel(*canvas, 127, 47), blue);
  // No wait for an interval: nothing but the two start limits and the first-frame limit was scheduled.
  EXPECT_EQ(h.scheduler.pendingDelays(),
            (std::vector<platform::DispatchDuration>{startTimeout, startTimeout, firstFrameTimeout}));
}

TEST(CompositeCaptureTests, BurstWithinOneIntervalMakesOneCanvasOnceTheIntervalHasPassed) {
  for (const std::int64_t rate : {60, 30}) {
    SCOPED_TRACE(rate);
    Harness h;
    h.startRunning(rate);
    const auto interval = std::chrono::nanoseconds(1s) / rate;

    h.clock->advance(5ms);
    h.tiles[0]->deliver(solidPicture(64, 48, 0, 255, 0));
    h.tiles[1]->deliver(solidPicture(64, 48, 0, 255, 255));
    h.scheduler.settle();
    h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 0));
    h.tiles[0]->deliver(solidPicture(64, 48, 0, 255, 0));
    h.scheduler.settle();
    EXPECT_EQ(h.canvasCount(), 1u);
    EXPECT_EQ(h.scheduler.fire(interval - 5ms), 1);  // exactly one compose was waiting
    ASSERT_EQ(h.canvasCount(), 2u);
    EXPECT_EQ(pixel(*h.canvas(1), 0, 0), green);  // the newest frame of the burst
    EXPECT_EQ(pixel(*h.canvas(1), 64, 0), yellow);

    // Long after the last canvas: composed without delay.
    h.clock->advance(interval * 3);
    h.tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
    h.scheduler.settle();
    EXPECT_EQ(h.scheduler.fire(0ns), 1);
    EXPECT_EQ(h.canvasCount(), 3u);
  }
}

// Each canvas is a buffer of its own: one handed on is never drawn into
// again. Tiles without news keep their picture; gaps between displays of
// different heights are black whatever the buffer held before.
TEST(CompositeCaptureTests, CanvasesAreFreshBuffersAndStillTilesKeepTheirPicture) {
  Harness h({displayAt(1, 0, 64, 48), displayAt(2, 64, 64, 32)});
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  // One row more than its rectangle, as an evenly rounded tile capture gives: cut, not spilled into the gap.
  h.tiles[1]->deliver(solidPicture(64, 33, 255, 0, 0));
  ASSERT_TRUE(h.waitForStart());
  const auto interval = std::chrono::nanoseconds(1s) / 60;

  for (int round = 0; round < 5; ++round) {
    h.clock->advance(interval);
    h.tiles[0]->deliver(solidPicture(64, 48, 0, static_cast<std::uint8_t>(50 * round), 0));
    h.scheduler.settle();
    ASSERT_EQ(h.scheduler.fire(0ns), 1);
  }
  ASSERT_EQ(h.canvasCount(), 6u);
  for (std::size_t i = 0; i < h.canvasCount(); ++i) {
    for (std::size_t j = i + 1; j < h.canvasCount(); ++j) EXPECT_NE(h.canvas(i).get(), h.canvas(j).get());
  }
  EXPECT_EQ(pixel(*h.canvas(0), 0, 0), red);  // the first canvas is untouched
  for (std::size_t i = 1; i < h.canvasCount(); ++i) {
    const auto canvas = h.canvas(i);
    EXPECT_EQ(pixel(*canvas, 0, 0), yuvOf(0, static_cast<std::uint8_t>(50 * (i - 1)), 0));
    EXPECT_EQ(pixel(*canvas, 100, 10), blue);  // no news: its last picture
    EXPECT_EQ(pixel(*canvas, 100, 31), blue);
    EXPECT_EQ(pixel(*canvas, 100, 32), black);  // below the shorter display
  }
}

// A display boundary on an odd column: every pixel's brightness comes from
// its own display; the chroma column the two displays share comes from one
// of them, never from a stale canvas.
TEST(CompositeCaptureTests, TilesMeetingOnAnOddColumnShareOnlyThatChromaColumn) {
  Harness h({displayAt(1, 0, 63, 48), displayAt(2, 63, 65, 48)});
  ASSERT_EQ(h.layout.tiles[1].pixels, (MirrorRect{63, 0, 65, 48}));
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));  // tile captures round sides up to even
  h.tiles[1]->deliver(solidPicture(66, 48, 255, 0, 0));
  ASSERT_TRUE(h.waitForStart());
  const auto canvas = h.canvas(0);
  for (int y : {0, 47}) {
    for (int x = 0; x < 128; ++x) {
      const auto expected = x < 63 ? red : blue;
      ASSERT_EQ(pixel(*canvas, x, y)[0], expected[0]) << x << "," << y;
      if (x / 2 != 31) {
        ASSERT_EQ(pixel(*canvas, x, y), expected) << x << "," << y;
      } else {
        const auto chroma = pixel(*canvas, x, y);
        EXPECT_TRUE((chroma[1] == red[1] && chroma[2] == red[2]) ||
                    (chroma[1] == blue[1] && chroma[2] == blue[2]));
      }
    }
  }
}

TEST(CompositeCaptureTests, TileThatCannotStartFailsTheStartOnceEveryStartEnded) {
  Harness h({displayAt(1, 0, 64, 48), displayAt(2, 64, 64, 48), displayAt(3, 128, 64, 48)});
  h.tiles[1]->startOutcome = Start::fail;
  h.tiles[1]->startError = MirrorCaptureNoDisplay();
  h.tiles[2]->startOutcome = Start::hang;
  h.start();
  EXPECT_FALSE(h.startEnded());  // the third start has not ended yet

  EXPECT_EQ(h.scheduler.fire(startTimeout), 3);
  EXPECT_TRUE(
      failedWith<MirrorCaptureNoDisplay>(h.waitForStart()));  // the first failure, not the later timeout
  for (const auto& tile : h.tiles) EXPECT_GE(tile->stopCount(), 1);
  EXPECT_EQ(h.canvasCount(), 0u);
}

TEST(CompositeCaptureTests, HangingTileStartTimesOut) {
  Harness h;
  h.tiles[0]->startOutcome = Start::hang;
  h.start();
  h.tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
  h.scheduler.settle();
  EXPECT_FALSE(h.startEnded());
  h.scheduler.fire(startTimeout);
  EXPECT_TRUE(failedWith<MirrorCompositeCapture::Timeout>(h.waitForStart()));
  for (const auto& tile : h.tiles) EXPECT_EQ(tile->stopCount(), 1);
}

TEST(CompositeCaptureTests, TileWithoutAFirstFrameTimesOutAndLaterFramesAreDropped) {
  Harness h;
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  h.scheduler.settle();
  EXPECT_EQ(h.scheduler.fire(firstFrameTimeout), 1);
  EXPECT_TRUE(failedWith<MirrorCompositeCapture::Timeout>(h.waitForStart()));
  for (const auto& tile : h.tiles) EXPECT_EQ(tile->stopCount(), 1);
  EXPECT_EQ(h.composite->pixelSize(), (MirrorPixelSize{0, 0}));

  h.tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
  h.scheduler.settle();
  EXPECT_EQ(h.canvasCount(), 0u);
}

TEST(CompositeCaptureTests, StopWhileWaitingForTheFirstFrameCancelsTheStart) {
  Harness h;
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  EXPECT_TRUE(h.stopAndWait());
  EXPECT_TRUE(failedWith<CancellationError>(h.waitForStart()));
  // A late first-frame limit finds nothing to end.
  h.scheduler.fire(firstFrameTimeout);
  EXPECT_EQ(h.canvasCount(), 0u);
}

TEST(CompositeCaptureTests, NoBufferForTheFirstCanvasFailsTheStart) {
  Harness h;
  *h.allocationFails = true;
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  h.tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
  EXPECT_TRUE(failedWith<MirrorCompositeCapture::PoolFailed>(h.waitForStart()));
  for (const auto& tile : h.tiles) EXPECT_EQ(tile->stopCount(), 1);
}

TEST(CompositeCaptureTests, NoBufferLaterKeepsThePendingFramesForTheNextCanvas) {
  Harness h;
  h.startRunning();
  *h.allocationFails = true;
  h.clock->advance(1s);
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 255, 0));
  h.scheduler.settle();
  EXPECT_EQ(h.scheduler.fire(0ns), 1);
  EXPECT_EQ(h.canvasCount(), 1u);

  *h.allocationFails = false;
  h.tiles[1]->deliver(solidPicture(64, 48, 0, 255, 255));
  h.scheduler.settle();
  EXPECT_EQ(h.scheduler.fire(0ns), 1);
  ASSERT_EQ(h.canvasCount(), 2u);
  EXPECT_EQ(pixel(*h.canvas(1), 0, 0), green);
  EXPECT_EQ(pixel(*h.canvas(1), 64, 0), yellow);
}

TEST(CompositeCaptureTests, RefreshRedeliversTheLastCanvasOnlyWhileRunning) {
  Harness h;
  h.composite->refresh();
  h.start();
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 0, 255));
  h.composite->refresh();
  h.scheduler.settle();
  EXPECT_EQ(h.canvasCount(), 0u);

  h.tiles[1]->deliver(solidPicture(64, 48, 255, 0, 0));
  ASSERT_TRUE(h.waitForStart());
  h.composite->refresh();
  h.scheduler.settle();
  ASSERT_EQ(h.canvasCount(), 2u);
  EXPECT_EQ(h.canvas(1), h.canvas(0));  // the very same buffer

  EXPECT_TRUE(h.stopAndWait());
  h.composite->refresh();
  h.scheduler.settle();
  EXPECT_EQ(h.canvasCount(), 2u);
}

TEST(CompositeCaptureTests, FirstTileEndingByItselfEndsTheCompositionOnce) {
  Harness h;
  h.startRunning();
  h.tiles[1]->endByItself(
      platform::CaptureError(platform::CaptureError::Kind::displayRemoved, "display gone"));
  h.tiles[0]->endByItself(platform::CaptureError(platform::CaptureError::Kind::displayRemoved, "later"));
  h.clock->advance(1s);
  h.tiles[0]->deliver(solidPicture(64, 48, 0, 255, 0));
  h.scheduler.settle();
  EXPECT_TRUE(h.scheduler.pendingDelays().size() == 3u);  // no compose was scheduled
  EXPECT_EQ(h.canvasCount(), 1u);
  const auto stops = h.stops();
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].description(), "display gone");
}

TEST(CompositeCaptureTests, StopFailsWithTheFirstTileThatDidNotStopAndKeepsIt) {
  Harness h;
  h.startRunning();
  h.tiles[0]->stopError = Harness::stuck("still capturing");
  const auto result = h.stopAndWait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description(), "still capturing");
  EXPECT_EQ(h.tiles[0]->stopCount(), 1);
  EXPECT_EQ(h.tiles[1]->stopCount(), 1);

  // Only the tile that failed is stopped again.
  h.tiles[0]->stopError.reset();
  EXPECT_TRUE(h.stopAndWait());
  EXPECT_EQ(h.tiles[0]->stopCount(), 2);
  EXPECT_EQ(h.tiles[1]->stopCount(), 1);
}

}  // namespace
}  // namespace velmoria
