/*
 * Carries tile frames from the capture threads to finished canvases. tileFrame stores a frame in
 * incoming_ under a lock, drain moves the stored frames to pendingTiles_ on the queue, and compose
 * draws them over the last canvas and calls the frame handler. After the first canvas,
 * scheduleCompose spaces the canvases by interval_. Handlers are copied under lock_ and called
 * after it is released, so a handler may itself set a new one without a deadlock.
 */
#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"

#include <algorithm>

#include "VelmoriaPlatform/Dispatch/SystemClock.h"

namespace velmoria {

namespace {

// Fills in the clock and the schedule only. An empty allocateCanvas is passed to the pool as it
// is.
MirrorCompositeHooks withDefaults(MirrorCompositeHooks hooks) {
  if (!hooks.clock) hooks.clock = platform::SystemClock::shared();
  if (!hooks.schedule) {
    hooks.schedule = [](platform::DispatchQueue& queue, platform::DispatchDuration delay,
                        std::function<void()> work) { queue.after(delay, std::move(work)); };
  }
  return hooks;
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The object must be owned by a
// shared_ptr because its callbacks rely on shared_from_this and weak_from_this.
std::shared_ptr<MirrorCompositeCapture> MirrorCompositeCapture::create(MirrorCompositeLayout layout,
                                                                       std::uint32_t representative,
                                                                       TileFactory makeTile,
                                                                       Timeouts timeouts, Hooks hooks) {
  return std::shared_ptr<MirrorCompositeCapture>(new MirrorCompositeCapture(
      std::move(layout), representative, std::move(makeTile), timeouts, std::move(hooks)));
}

// layout_ copies the parameter before fixedLayout_ moves it away. That order comes from the
// declarations in the class, not from this list.
MirrorCompositeCapture::MirrorCompositeCapture(MirrorCompositeLayout layout, std::uint32_t representative,
                                               TileFactory makeTile, Timeouts timeouts, Hooks hooks)
    : layout_(layout),
      fixedLayout_(std::move(layout)),
      representative_(representative),
      makeTile_(std::move(makeTile)),
      startTimeout_(timeouts.start),
      firstFrameTimeout_(timeouts.firstFrame),
      hooks_(withDefaults(std::move(hooks))),
      queue_(platform::DispatchQueue::create("mirror.composite")) {}

MirrorCompositeCapture::~MirrorCompositeCapture() = default;

// A call already under way may still use the handler that was set before.
void MirrorCompositeCapture::setFrameHandler(MirrorFrameHandler handler) {
  std::lock_guard lock(lock_);
  frameHandler_ = std::move(handler);
}

void MirrorCompositeCapture::setStopHandler(MirrorStopHandler handler) {
  std::lock_guard lock(lock_);
  stopHandler_ = std::move(handler);
}

MirrorPixelSize MirrorCompositeCapture::pixelSize() const {
  return {pixelWidth_.load(), pixelHeight_.load()};
}

std::optional<std::uint32_t> MirrorCompositeCapture::displayID() const {
  return representative_;
}

void MirrorCompositeCapture::after(Duration delay, std::function<void()> work) {
  // The delay is negative when the next canvas is already due, so it is raised to zero.
  hooks_.schedule(*queue_, std::max(delay, Duration::zero()), std::move(work));
}

void MirrorCompositeCapture::refresh() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    // A parked firstFrame_ means a start is still waiting for its first canvas, so nothing is
    // handed out yet.
    if (!self || !self->running_ || !self->canvas_ || self->firstFrame_) return;
    MirrorFrameHandler handler;
    {
      std::lock_guard lock(self->lock_);
      handler = self->frameHandler_;
    }
    if (handler) handler(self->canvas_);
  });
}

void MirrorCompositeCapture::tileFrame(int index, platform::PixelBufferRef frame) {
  bool wasEmpty;
  {
    std::lock_guard lock(incomingLock_);
    // Read under the same lock that drain swaps under, so a frame either joins a drain still to
    // come or posts a new one. A second frame of the same tile replaces the first, and only the
    // newest is drawn.
    wasEmpty = incoming_.empty();
    incoming_[index] = std::move(frame);
  }
  // Only the first frame of a burst hops; the drain takes the others with it.
  if (wasEmpty) {
    queue_->async([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    });
  }
}

void MirrorCompositeCapture::tileStopped(const MirrorCaptureError& error) {
  // Asynchronous: a capture queue must never wait for this queue, which may
  // be releasing that very capture (and so waiting for its queue).
  queue_->async([weak = weak_from_this(), error] {
    auto self = weak.lock();
    if (!self || !self->running_) return;
    // Makes later reports from other tiles return above, so the handler hears of one stop only.
    // The tiles stay in tiles_ until stopOnQueue goes through them.
    self->running_ = false;
    MirrorStopHandler handler;
    {
      std::lock_guard lock(self->lock_);
      handler = self->stopHandler_;
    }
    if (handler) handler(error);
  });
}

void MirrorCompositeCapture::drain() {
  MirrorCompositeCanvas::Pictures taken;
  {
    std::lock_guard lock(incomingLock_);
    // Must happen even when not running: if incoming_ stayed filled, tileFrame would never see it
    // empty again and no further drain would be posted.
    taken.swap(incoming_);
  }
  if (!running_) return;
  for (auto& [index, frame] : taken) {
    pendingTiles_[index] = std::move(frame);
    seen_.insert(index);
  }
  if (!firstFrame_) {
    // Before the first canvas, frames only collect.
    if (canvas_) scheduleCompose();
    return;
  }
  if (seen_.size() >= fixedLayout_.tiles.size()) {
    // Taken out before compose, which calls the frame handler. The first canvas therefore reaches
    // that handler before the start reports success.
    Continuation resume = std::move(firstFrame_);
    firstFrame_ = nullptr;
    const bool composed = compose();
    resume(composed ? MirrorCaptureResult::success() : MirrorCaptureResult::failure(PoolFailed()));
  }
}

void MirrorCompositeCapture::scheduleCompose() {
  // One timer at a time; frames that arrive while it runs join pendingTiles_ and are drawn
  // together.
  if (scheduled_) return;
  scheduled_ = true;
  // With an interval of 20 ms and the last canvas at 100 ms, a frame at 105 ms waits 15 ms. One at
  // 130 ms gives -10 ms and is drawn without delay.
  const Duration delay = lastEmit_ + interval_ - hooks_.clock->uptime();
  after(delay, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->scheduled_ = false;
    self->compose();
  });
}

bool MirrorCompositeCapture::compose() {
  // The result tells whether a canvas exists, not whether one was drawn now, so having nothing
  // pending still counts as success once there is a canvas.
  if (!running_ || pendingTiles_.empty() || !drawer_) return canvas_ != nullptr;
  platform::PixelBufferRef next = drawer_->compose(canvas_.get(), pendingTiles_);
  // No buffer: the pending frames stay for the next compose.
  if (!next) return false;
  pendingTiles_.clear();
  canvas_ = std::move(next);
  lastEmit_ = hooks_.clock->uptime();
  MirrorFrameHandler handler;
  {
    std::lock_guard lock(lock_);
    handler = frameHandler_;
  }
  if (handler) handler(canvas_);
  return true;
}

}  // namespace velmoria
