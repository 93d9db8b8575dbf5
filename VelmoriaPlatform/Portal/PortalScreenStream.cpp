/*
 * Turns the pictures of a PipeWire stream into converted frames at a paced rate. received runs on
 * the PipeWire thread and only copies the picture into newest_; the rest is posted to the queue,
 * where markDirty notes the change, scheduleGrab waits for the pacer's next grid point and grab
 * converts the newest picture for the output handler. slotLock_ guards what the two sides share:
 * newest_, spare_ and dirtyPosted_. Pictures that arrive faster than the grid replace one another,
 * and an unchanged screen produces no frames.
 */
#include "VelmoriaPlatform/Portal/PortalScreenStream.h"

#include <unistd.h>
#include <algorithm>

#include <cstring>

namespace velmoria::platform {

std::shared_ptr<PortalScreenStream> PortalScreenStream::create(Configuration configuration,
                                                               std::shared_ptr<DispatchQueue> queue,
                                                               OutputHandler output, StopHandler stopped) {
  return std::shared_ptr<PortalScreenStream>(
      new PortalScreenStream(configuration, std::move(queue), std::move(output), std::move(stopped)));
}

PortalScreenStream::PortalScreenStream(Configuration configuration, std::shared_ptr<DispatchQueue> queue,
                                       OutputHandler output, StopHandler stopped)
    : configuration_(configuration),
      queue_(std::move(queue)),
      output_(std::move(output)),
      stopped_(std::move(stopped)) {}

PortalScreenStream::~PortalScreenStream() {
  // Joins the PipeWire thread: no picture arrives after this.
  pipewire_.reset();
  if (pendingGrab_) pendingGrab_->cancel();
}

void PortalScreenStream::start(int remoteFd, std::uint32_t nodeId) {
  const auto& c = configuration_;
  // The size is checked before PipeWireStream::open takes over the descriptor, so this failure has
  // to close it here.
  if (!PixelBuffer::layout(PixelFormat::yuv420p, c.width, c.height)) {
    ::close(remoteFd);
    throw PortalError(PortalError::Kind::failed, "frame size out of range");
  }
  const auto depth = static_cast<std::size_t>(std::max(c.queueDepth, 1));
  converter_ = std::make_unique<PictureConverter>(c.width, c.height, depth + 1, c.conversionThreads);
  pacer_ = std::make_shared<CapturePacer>(std::chrono::steady_clock::now(), c.minimumFrameInterval);
  // Set before opening, as pictures may arrive before open returns and markDirty ignores them
  // while running_ is false.
  running_ = true;
  capturing_ = true;
  // The handlers live inside pipewire_, which this object owns; strong references would form a
  // cycle and keep both alive.
  std::weak_ptr<PortalScreenStream> weak = weak_from_this();
  pipewire_ = PipeWireStream::open(remoteFd, nodeId,
                                   {[weak](const PipeWireStream::Picture& picture) {
                                      if (auto self = weak.lock()) self->received(picture);
                                    },
                                    [weak](const std::string& reason) {
                                      if (auto self = weak.lock()) self->endedByProducer(reason);
                                    }});
}

void PortalScreenStream::stop() {
  running_ = false;
  capturing_ = false;
  // Joins the PipeWire thread, so it comes before slotLock_ is taken: received may be waiting for
  // that lock, and the join would then never finish.
  pipewire_.reset();
  if (pendingGrab_) pendingGrab_->cancel();
  pendingGrab_.reset();
  std::lock_guard lock(slotLock_);
  newest_.reset();
  spare_.reset();
}

void PortalScreenStream::received(const PipeWireStream::Picture& picture) {
  std::lock_guard lock(slotLock_);
  if (!firstSize_) firstSize_ = std::pair(picture.width, picture.height);
  if (*firstSize_ != std::pair(picture.width, picture.height)) {
    // The flag stands for the queued end as well. Since endBySelf leaves it set, further pictures
    // of the new size do not queue the end again.
    if (!dirtyPosted_) {
      dirtyPosted_ = true;
      queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
          self->endBySelf(PortalError(PortalError::Kind::noStream, "the shared screen changed size"));
      });
    }
    return;
  }
  // The copy goes into a buffer nobody else holds: the spare, or a new one.
  PixelBufferRef target = std::move(spare_);
  // Once in spare_, a buffer gains no new holders, because grab copies only newest_. A count above
  // one therefore means grab is still converting it, and writing into it would tear that frame.
  if (!target || target.use_count() > 1 || target->width() != picture.width ||
      target->height() != picture.height) {
    target = PixelBuffer::create(PixelFormat::bgrx, picture.width, picture.height);
    if (!target) return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  // Row by row, since the strides of source and target may differ.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(target->row(y), picture.bytes + picture.stride * static_cast<std::size_t>(y), rowBytes);
  target->setCaptureInfo({std::chrono::steady_clock::now(), {}, {}, {}});
  // The two buffers take turns: after pictures A and B, newest_ is B and spare_ is A, and the next
  // picture overwrites A.
  spare_ = std::exchange(newest_, std::move(target));
  // One queued markDirty serves all pictures that arrive before it runs.
  if (dirtyPosted_) return;
  dirtyPosted_ = true;
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->markDirty();
  });
}

void PortalScreenStream::endedByProducer(const std::string& reason) {
  // Ending destroys the PipeWire stream and joins its thread, which cannot be done from that
  // thread, so it moves to the queue.
  queue_->async([weak = weak_from_this(), reason] {
    if (auto self = weak.lock()) self->endBySelf(PortalError(PortalError::Kind::noStream, reason));
  });
}

void PortalScreenStream::markDirty() {
  {
    std::lock_guard lock(slotLock_);
    dirtyPosted_ = false;
  }
  if (!running_) return;
  dirty_ = true;
  // A grab already scheduled will pick up the newest picture, so one timer is enough.
  if (!pendingGrab_) scheduleGrab();
}

void PortalScreenStream::scheduleGrab() {
  const auto now = std::chrono::steady_clock::now();
  const auto gridPoint = pacer_->nextGrab(now);
  // The grid point may already have passed, which would make the delay negative.
  const auto delay = std::max(std::chrono::nanoseconds::zero(),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(gridPoint - now));
  pendingGrab_ = queue_->after(delay, [weak = weak_from_this(), gridPoint] {
    if (auto self = weak.lock()) {
      // Cleared before grab, which may schedule the next one; clearing it afterwards would drop
      // that timer.
      self->pendingGrab_.reset();
      if (self->running_) self->grab(gridPoint);
    }
  });
}

void PortalScreenStream::grab(CapturePacer::TimePoint gridPoint) {
  if (!dirty_) return;
  // A queue depth of 0 counts as 1; taken literally, 0 >= 0 would hold and no frame would ever be
  // delivered. dirty_ stays set on this path, so the retry still has work.
  if (converter_->pool().inUseCount() >= static_cast<std::size_t>(std::max(configuration_.queueDepth, 1))) {
    // Receivers hold every frame they may: look again at a later grid point.
    pacer_->passed(gridPoint);
    scheduleGrab();
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // Cleared before newest_ is read, so a picture that arrives during the conversion sets it again
  // and gets its own grab.
  dirty_ = false;
  PixelBufferRef raw;
  {
    std::lock_guard lock(slotLock_);
    raw = newest_;
  }
  if (!raw) return;
  const auto arrived = raw->captureInfo().grabbed;
  PixelBufferRef frame = converter_->convert(*raw);
  // Released before the output handler runs, so that received can reuse the buffer meanwhile.
  raw.reset();
  if (!frame) return;
  const auto converted = std::chrono::steady_clock::now();
  pacer_->grabbed(gridPoint, converted - started);
  // For a picture that arrived at 0 ms, was taken up at 4 ms and was converted by 6 ms, this
  // records a wait of 4 ms and a conversion of 2 ms.
  frame->setCaptureInfo({arrived, started - arrived, converted - started, pacer_});
  if (output_) output_(std::move(frame));
}

void PortalScreenStream::endBySelf(const PortalError& error) {
  // An end still queued when stop was called, or a second one, finds running_ false and is not
  // reported.
  if (!running_) return;
  stop();
  if (stopped_) stopped_(error);
}

}  // namespace velmoria::platform
