#include <stdexcept>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"

namespace velmoria {

namespace {

// Lets the first of two racing completions through, once.
class Once {
 public:
  explicit Once(std::function<void(std::exception_ptr)> continuation)
      : continuation_(std::move(continuation)) {}

  std::function<void(std::exception_ptr)> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(continuation_, nullptr);
  }

 private:
  std::mutex mutex_;
  std::function<void(std::exception_ptr)> continuation_;
};

// The tile starts still running, and the first failure in order of completion.
struct StartGroup {
  std::size_t remaining = 0;
  std::exception_ptr firstError;
};

}  // namespace

void MirrorCompositeCapture::start(const MirrorCaptureSource&, std::optional<std::int64_t>,
                                   std::int64_t framesPerSecond, MirrorCaptureCompletion completion) {
  auto done = onCallersQueue(std::move(completion));
  queue_->async(
      [self = shared_from_this(), framesPerSecond, done] { self->startOnQueue(framesPerSecond, done); });
}

void MirrorCompositeCapture::startOnQueue(std::int64_t framesPerSecond, const Continuation& done) {
  if (fixedLayout_.width <= 0 || fixedLayout_.height <= 0) {
    done(std::make_exception_ptr(PoolFailed()));
    return;
  }
  pool_ = platform::PixelBufferPool::create(static_cast<int>(fixedLayout_.width),
                                            static_cast<int>(fixedLayout_.height), 4, hooks_.allocateCanvas);
  drawer_ = std::make_unique<MirrorCompositeCanvas>(fixedLayout_, pool_);
  interval_ = framesPerSecond <= 1 ? Duration(std::chrono::seconds(1))
                                   : Duration(std::chrono::seconds(1)) / framesPerSecond;
  running_ = true;

  std::vector<std::shared_ptr<MirrorTileCapturing>> made;
  for (std::size_t i = 0; i < fixedLayout_.tiles.size(); ++i) {
    auto tile = makeTile_ ? makeTile_() : nullptr;
    if (!tile) {
      tiles_ = made;
      stopOnQueue([done](const std::exception_ptr&) {
        done(std::make_exception_ptr(std::runtime_error("no tile capture could be made")));
      });
      return;
    }
    const int index = static_cast<int>(i);
    std::weak_ptr<MirrorCompositeCapture> weak = weak_from_this();
    tile->setFrameHandler([weak, index](platform::PixelBufferRef frame) {
      if (auto self = weak.lock()) self->tileFrame(index, std::move(frame));
    });
    tile->setStopHandler([weak](const std::exception_ptr& error) {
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
        [weak = weak_from_this(), group, done](const std::exception_ptr& error) {
          if (error && !group->firstError) group->firstError = error;
          if (--group->remaining > 0) return;
          if (auto self = weak.lock()) {
            self->tilesStarted(group->firstError, done);
          } else {
            done(std::make_exception_ptr(CancellationError()));
          }
        });
  }
}

void MirrorCompositeCapture::within(Duration limit, const std::function<void(Continuation)>& operation,
                                    Continuation done) {
  auto once = std::make_shared<Once>(std::move(done));
  // Both outcomes come back to the queue: the operation's because it is
  // started from the queue, the timer's because it is scheduled on it.
  operation([once](const std::exception_ptr& error) {
    if (auto resume = once->take()) resume(error);
  });
  after(limit, [once] {
    if (auto resume = once->take()) resume(std::make_exception_ptr(Timeout()));
  });
}

void MirrorCompositeCapture::tilesStarted(const std::exception_ptr& error, const Continuation& done) {
  if (error) {
    // The composition's own stop error is dropped; the start's failure is the news.
    stopOnQueue([done, error](const std::exception_ptr&) { done(error); });
    return;
  }
  waitForFirstFrame([weak = weak_from_this(), done](const std::exception_ptr& failure) {
    auto self = weak.lock();
    if (!self) {
      done(failure ? failure : std::make_exception_ptr(CancellationError()));
      return;
    }
    if (failure) {
      self->stopOnQueue([done, failure](const std::exception_ptr&) { done(failure); });
      return;
    }
    self->pixelWidth_ = self->fixedLayout_.width;
    self->pixelHeight_ = self->fixedLayout_.height;
    done(nullptr);
  });
}

void MirrorCompositeCapture::waitForFirstFrame(Continuation resume) {
  if (!running_) {
    resume(std::make_exception_ptr(CancellationError()));
    return;
  }
  if (seen_.size() < fixedLayout_.tiles.size()) {
    firstFrame_ = std::move(resume);
    const std::uint64_t round = ++firstFrameRound_;
    after(firstFrameTimeout_, [weak = weak_from_this(), round] {
      if (auto self = weak.lock()) self->firstFrameOverdue(round);
    });
    return;
  }
  const bool composed = compose();
  resume(composed ? nullptr : std::make_exception_ptr(PoolFailed()));
}

void MirrorCompositeCapture::firstFrameOverdue(std::uint64_t round) {
  if (round != firstFrameRound_ || !firstFrame_) return;
  Continuation resume = std::move(firstFrame_);
  firstFrame_ = nullptr;
  resume(std::make_exception_ptr(Timeout()));
}

void MirrorCompositeCapture::stop(MirrorCaptureCompletion completion) {
  auto done = onCallersQueue(std::move(completion));
  {
    std::lock_guard lock(incomingLock_);
    incoming_.clear();
  }
  queue_->async([self = shared_from_this(), done] { self->stopOnQueue(done); });
}

void MirrorCompositeCapture::stopOnQueue(Continuation done) {
  running_ = false;
  pendingTiles_.clear();
  if (firstFrame_) {
    Continuation resume = std::move(firstFrame_);
    firstFrame_ = nullptr;
    resume(std::make_exception_ptr(CancellationError()));
  }
  stopTiles(tiles_, 0, {}, nullptr, std::move(done));
}

void MirrorCompositeCapture::stopTiles(std::vector<std::shared_ptr<MirrorTileCapturing>> tiles,
                                       std::size_t next,
                                       std::vector<std::shared_ptr<MirrorTileCapturing>> failed,
                                       std::exception_ptr firstError, Continuation done) {
  if (next == tiles.size()) {
    tiles_ = std::move(failed);
    canvas_.reset();
    done(firstError);
    return;
  }
  // One after the other: each stop's completion comes back to this queue.
  auto tile = tiles[next];
  tile->stop([weak = weak_from_this(), tiles = std::move(tiles), next, failed = std::move(failed), firstError,
              done = std::move(done)](const std::exception_ptr& error) mutable {
    if (error) {
      failed.push_back(tiles[next]);
      if (!firstError) firstError = error;
    }
    auto self = weak.lock();
    if (!self) {
      done(firstError);
      return;
    }
    self->stopTiles(std::move(tiles), next + 1, std::move(failed), firstError, std::move(done));
  });
}

}  // namespace velmoria
