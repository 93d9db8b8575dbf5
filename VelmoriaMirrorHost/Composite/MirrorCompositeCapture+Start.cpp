/*
 * Runs the start and stop of a composition as chains of callbacks on one queue. A start builds the
 * pool, the drawer and the tiles, starts the tiles together with a time limit on each, then waits
 * until every tile has delivered a frame and the first canvas is made. Once tiles are being made,
 * a failure goes through stopOnQueue before it is reported, so the caller hears of it after the
 * tiles were told to stop. Stopping walks the tiles one by one and keeps those that refused. The
 * steps share running_, tiles_ and firstFrame_ without a lock, so they must stay on the queue.
 */
#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"
#include "VelmoriaPlatform/Dispatch/OnCallersQueue.h"

namespace velmoria {

namespace {

// Lets the first of two racing completions through, once.
class Once {
 public:
  explicit Once(std::function<void(MirrorCaptureResult)> continuation)
      : continuation_(std::move(continuation)) {}

  // Swaps the continuation for an empty one under the lock; the caller invokes what it got after
  // the lock is released. The later of the two callers gets an empty function and does nothing.
  std::function<void(MirrorCaptureResult)> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(continuation_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::function<void(MirrorCaptureResult)> continuation_;
};

// The tile starts still running, and the first failure in order of completion.
struct StartGroup {
  // Counted down without a lock, which relies on the completions of all tile starts running on the
  // composition's queue.
  std::size_t remaining = 0;
  std::optional<MirrorCaptureError> firstError;
};

}  // namespace

void MirrorCompositeCapture::start(const MirrorCaptureSource&, std::optional<std::int64_t>,
                                   std::int64_t framesPerSecond, MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  queue_->async(
      [self = shared_from_this(), framesPerSecond, done] { self->startOnQueue(framesPerSecond, done); });
}

void MirrorCompositeCapture::startOnQueue(std::int64_t framesPerSecond, const Continuation& done) {
  // Checked before anything is created, so this failure has nothing to stop.
  if (fixedLayout_.width <= 0 || fixedLayout_.height <= 0) {
    done(MirrorCaptureResult::failure(PoolFailed()));
    return;
  }
  pool_ =
      platform::PixelBufferPool::create(platform::PixelFormat::yuv420p, static_cast<int>(fixedLayout_.width),
                                        static_cast<int>(fixedLayout_.height), 4, hooks_.allocateCanvas);
  drawer_ = std::make_unique<MirrorCompositeCanvas>(fixedLayout_, pool_);
  // Rates of 1 and below, including zero and negative ones, become one second, which also keeps
  // zero out of the division. A rate of 60 gives 16'666'666 ns.
  interval_ = framesPerSecond <= 1 ? Duration(std::chrono::seconds(1))
                                   : Duration(std::chrono::seconds(1)) / framesPerSecond;
  // Must be set before the tiles start: drain throws away frames while this is false, and an early
  // frame may be one the first canvas waits for.
  running_ = true;

  std::vector<std::shared_ptr<MirrorTileCapturing>> made;
  for (std::size_t i = 0; i < fixedLayout_.tiles.size(); ++i) {
    auto tile = makeTile_ ? makeTile_() : nullptr;
    if (!tile) {
      // The tiles made so far are handed to tiles_ because stopOnQueue stops only what it finds
      // there.
      tiles_ = made;
      stopOnQueue([done](const MirrorCaptureResult&) {
        done(MirrorCaptureResult::failure(platform::CaptureError(
            platform::CaptureError::Kind::allocationFailed, "no tile capture could be made")));
      });
      return;
    }
    const int index = static_cast<int>(i);
    // The composition owns its tiles, so a strong reference in their handlers would keep both
    // alive for as long as a tile holds its handler.
    std::weak_ptr<MirrorCompositeCapture> weak = weak_from_this();
    tile->setFrameHandler([weak, index](platform::PixelBufferRef frame) {
      if (auto self = weak.lock()) self->tileFrame(index, std::move(frame));
    });
    tile->setStopHandler([weak](const MirrorCaptureError& error) {
      if (auto self = weak.lock()) self->tileStopped(error);
    });
    made.push_back(std::move(tile));
  }
  tiles_ = made;

  // All tiles start at once, each against its own time limit; the group ends
  // when every start has ended.
  auto group = std::make_shared<StartGroup>();
  group->remaining = made.size();
  for (std::size_t i = 0; i < made.size(); ++i) {
    const auto& layoutTile = fixedLayout_.tiles[i];
    within(
        startTimeout_,
        [tile = made[i], layoutTile, framesPerSecond](Continuation finished) {
          tile->start(layoutTile, framesPerSecond, std::move(finished));
        },
        [weak = weak_from_this(), group, done](const MirrorCaptureResult& result) {
          if (!result && !group->firstError) group->firstError = result.error();
          // Failed starts count down too, so the group reports only after the last tile has
          // answered or timed out. With three tiles the count goes 2, 1, 0 and only the third
          // completion goes on. Once lets each tile through a single time, so the count cannot
          // pass below zero.
          if (--group->remaining > 0) return;
          if (auto self = weak.lock()) {
            self->tilesStarted(group->firstError, done);
          } else {
            done(MirrorCaptureResult::failure(CancellationError()));
          }
        });
  }
}

// Races an operation against a timer and passes on whichever ends first. Neither is cancelled: a
// timer that fires late finds the continuation taken, and so does an operation that ends after its
// timeout.
void MirrorCompositeCapture::within(Duration limit, const std::function<void(Continuation)>& operation,
                                    Continuation done) {
  auto once = std::make_shared<Once>(std::move(done));
  // Both outcomes come back to the queue: the operation's because it is
  // started from the queue, the timer's because it is scheduled on it.
  operation([once](MirrorCaptureResult result) {
    if (auto resume = once->take()) resume(std::move(result));
  });
  after(limit, [once] {
    if (auto resume = once->take()) resume(MirrorCaptureResult::failure(Timeout()));
  });
}

void MirrorCompositeCapture::tilesStarted(const std::optional<MirrorCaptureError>& error,
                                          const Continuation& done) {
  if (error) {
    // The composition's own stop error is dropped; the start's failure is the news.
    stopOnQueue([done, error](const MirrorCaptureResult&) { done(MirrorCaptureResult::failure(*error)); });
    return;
  }
  waitForFirstFrame([weak = weak_from_this(), done](const MirrorCaptureResult& result) {
    auto self = weak.lock();
    if (!self) {
      done(result ? MirrorCaptureResult::failure(CancellationError()) : result);
      return;
    }
    if (!result) {
      self->stopOnQueue([done, result](const MirrorCaptureResult&) { done(result); });
      return;
    }
    self->pixelWidth_ = self->fixedLayout_.width;
    self->pixelHeight_ = self->fixedLayout_.height;
    done(MirrorCaptureResult::success());
  });
}

void MirrorCompositeCapture::waitForFirstFrame(Continuation resume) {
  // A stop, or a tile ending by itself, may have come while the tiles were still starting.
  if (!running_) {
    resume(MirrorCaptureResult::failure(CancellationError()));
    return;
  }
  // Tiles may have delivered during the start; drain has then already counted them in seen_ and
  // kept their frames. If all have, the first canvas is made at once, otherwise the continuation
  // is parked for drain, the timer or a stop to resume.
  if (seen_.size() < fixedLayout_.tiles.size()) {
    firstFrame_ = std::move(resume);
    const std::uint64_t round = ++firstFrameRound_;
    after(firstFrameTimeout_, [weak = weak_from_this(), round] {
      if (auto self = weak.lock()) self->firstFrameOverdue(round);
    });
    return;
  }
  const bool composed = compose();
  resume(composed ? MirrorCaptureResult::success() : MirrorCaptureResult::failure(PoolFailed()));
}

void MirrorCompositeCapture::firstFrameOverdue(std::uint64_t round) {
  if (round != firstFrameRound_ || !firstFrame_) return;
  // The field is emptied before the call because the continuation leads to stopOnQueue, which
  // would resume a wait it still found there. A moved-from std::function need not be empty, hence
  // the explicit null.
  Continuation resume = std::move(firstFrame_);
  firstFrame_ = nullptr;
  resume(MirrorCaptureResult::failure(Timeout()));
}

void MirrorCompositeCapture::stop(MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(incomingLock_);
    // Frames not yet drained are released right away on the caller's thread. Any that arrive later
    // are dropped by drain once running_ is false.
    incoming_.clear();
  }
  queue_->async([self = shared_from_this(), done] { self->stopOnQueue(done); });
}

void MirrorCompositeCapture::stopOnQueue(Continuation done) {
  // Cleared first, so that drains, scheduled composes and tile stop reports that run from here on
  // do nothing.
  running_ = false;
  pendingTiles_.clear();
  if (firstFrame_) {
    Continuation resume = std::move(firstFrame_);
    firstFrame_ = nullptr;
    // For a waiting start this runs its failure branch, which calls stopOnQueue again before this
    // call goes on. firstFrame_ is already empty by then, so the nested call does not resume it a
    // second time.
    resume(MirrorCaptureResult::failure(CancellationError()));
  }
  stopTiles(tiles_, 0, {}, std::nullopt, std::move(done));
}

void MirrorCompositeCapture::stopTiles(std::vector<std::shared_ptr<MirrorTileCapturing>> tiles,
                                       std::size_t next,
                                       std::vector<std::shared_ptr<MirrorTileCapturing>> failed,
                                       std::optional<MirrorCaptureError> firstError, Continuation done) {
  if (next == tiles.size()) {
    // Only the tiles that failed to stop remain, so a later stop tries just those again. If the
    // second of three fails, the third is still stopped, tiles_ ends up holding the second, and
    // `done` gets its error.
    tiles_ = std::move(failed);
    canvas_.reset();
    done(firstError ? MirrorCaptureResult::failure(*firstError) : MirrorCaptureResult::success());
    return;
  }
  // One after the other: each stop's completion comes back to this queue.
  auto tile = tiles[next];
  // The whole state of the walk moves into the callback and on into the next step. `tile` is a
  // separate pointer because `tiles` is moved away in this same statement.
  tile->stop([weak = weak_from_this(), tiles = std::move(tiles), next, failed = std::move(failed), firstError,
              done = std::move(done)](const MirrorCaptureResult& result) mutable {
    if (!result) {
      failed.push_back(tiles[next]);
      if (!firstError) firstError = result.error();
    }
    auto self = weak.lock();
    if (!self) {
      done(firstError ? MirrorCaptureResult::failure(*firstError) : MirrorCaptureResult::success());
      return;
    }
    self->stopTiles(std::move(tiles), next + 1, std::move(failed), firstError, std::move(done));
  });
}

}  // namespace velmoria
