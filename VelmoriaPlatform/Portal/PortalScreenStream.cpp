#include "VelmoriaPlatform/Portal/PortalScreenStream.h"

#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "VelmoriaPlatform/Dispatch/DestroyedOnQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"

namespace velmoria::platform {

// The hand-over from PipeWire's thread: the newest picture, a spare buffer
// for the next copy, the first picture's size, and whether the stream was
// told of a change it has not taken yet.
struct PortalScreenStream::Slot {
  std::mutex lock;
  PixelBufferRef newest;
  PixelBufferRef spare;
  std::optional<std::pair<int, int>> firstSize;
  bool dirtyPosted = false;
};

namespace {

// On PipeWire's thread: the stream and its queue held weakly, the stream
// taken on its queue alone. The queue outlives PipeWire's thread (the stream
// holds it and joins that thread first).
template <class Work>
void hop(const std::weak_ptr<DispatchQueue>& queue, std::weak_ptr<PortalScreenStream> stream, Work work) {
  if (auto target = queue.lock()) {
    target->async([stream = std::move(stream), work = std::move(work)] {
      if (auto self = stream.lock()) work(*self);
    });
  }
}

}  // namespace

std::shared_ptr<PortalScreenStream> PortalScreenStream::create(Configuration configuration,
                                                               std::shared_ptr<DispatchQueue> queue,
                                                               OutputHandler output, StopHandler stopped) {
  auto* stream =
      new PortalScreenStream(configuration, std::move(queue), std::move(output), std::move(stopped));
  return destroyedOnQueue(stream, stream->queue_);
}

PortalScreenStream::PortalScreenStream(Configuration configuration, std::shared_ptr<DispatchQueue> queue,
                                       OutputHandler output, StopHandler stopped)
    : configuration_(configuration),
      queue_(std::move(queue)),
      output_(std::move(output)),
      stopped_(std::move(stopped)),
      slot_(std::make_shared<Slot>()) {}

PortalScreenStream::~PortalScreenStream() {
  checkDestroyedOnQueue(*queue_, "PortalScreenStream");
  // Joins the PipeWire thread: no picture arrives after this.
  pipewire_.reset();
  if (pendingGrab_) pendingGrab_->cancel();
}

void PortalScreenStream::start(int remoteFd, std::uint32_t nodeId) {
  const auto& c = configuration_;
  if (!PixelBuffer::layout(PixelFormat::yuv420p, c.width, c.height)) {
    ::close(remoteFd);
    throw PortalError(PortalError::Kind::failed, "frame size out of range");
  }
  const auto depth = static_cast<std::size_t>(std::max(c.queueDepth, 1));
  converter_ = std::make_unique<PictureConverter>(c.width, c.height, depth + 1, c.conversionThreads);
  pacer_ = std::make_shared<CapturePacer>(std::chrono::steady_clock::now(), c.minimumFrameInterval);
  running_ = true;
  capturing_ = true;
  std::weak_ptr<PortalScreenStream> weak = weak_from_this();
  std::weak_ptr<DispatchQueue> queue = queue_;
  pipewire_ = PipeWireStream::open(remoteFd, nodeId,
                                   {[slot = slot_, queue, weak](const PipeWireStream::Picture& picture) {
                                      received(*slot, picture, queue, weak);
                                    },
                                    [queue, weak](const std::string& reason) {
                                      hop(queue, weak, [reason](PortalScreenStream& self) {
                                        self.endBySelf(PortalError(PortalError::Kind::noStream, reason));
                                      });
                                    }});
}

void PortalScreenStream::stop() {
  running_ = false;
  capturing_ = false;
  pipewire_.reset();
  if (pendingGrab_) pendingGrab_->cancel();
  pendingGrab_.reset();
  std::lock_guard lock(slot_->lock);
  slot_->newest.reset();
  slot_->spare.reset();
}

void PortalScreenStream::received(Slot& slot, const PipeWireStream::Picture& picture,
                                  const std::weak_ptr<DispatchQueue>& queue,
                                  const std::weak_ptr<PortalScreenStream>& stream) {
  std::lock_guard lock(slot.lock);
  if (!slot.firstSize) slot.firstSize = std::pair(picture.width, picture.height);
  if (*slot.firstSize != std::pair(picture.width, picture.height)) {
    if (!slot.dirtyPosted) {
      slot.dirtyPosted = true;
      hop(queue, stream, [](PortalScreenStream& self) {
        self.endBySelf(PortalError(PortalError::Kind::noStream, "the shared screen changed size"));
      });
    }
    return;
  }
  // The copy goes into a buffer nobody else holds: the spare, or a new one.
  PixelBufferRef target = std::move(slot.spare);
  if (!target || target.use_count() > 1 || target->width() != picture.width ||
      target->height() != picture.height) {
    target = PixelBuffer::create(PixelFormat::bgrx, picture.width, picture.height);
    if (!target) return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(target->row(y), picture.bytes + picture.stride * static_cast<std::size_t>(y), rowBytes);
  target->setCaptureInfo({std::chrono::steady_clock::now(), {}, {}, {}});
  slot.spare = std::exchange(slot.newest, std::move(target));
  if (slot.dirtyPosted) return;
  slot.dirtyPosted = true;
  hop(queue, stream, [](PortalScreenStream& self) { self.markDirty(); });
}

void PortalScreenStream::markDirty() {
  {
    std::lock_guard lock(slot_->lock);
    slot_->dirtyPosted = false;
  }
  if (!running_) return;
  dirty_ = true;
  if (!pendingGrab_) scheduleGrab();
}

void PortalScreenStream::scheduleGrab() {
  const auto now = std::chrono::steady_clock::now();
  const auto gridPoint = pacer_->nextGrab(now);
  const auto delay = std::max(std::chrono::nanoseconds::zero(),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(gridPoint - now));
  pendingGrab_ = queue_->after(delay, [weak = weak_from_this(), gridPoint] {
    if (auto self = weak.lock()) {
      self->pendingGrab_.reset();
      if (self->running_) self->grab(gridPoint);
    }
  });
}

void PortalScreenStream::grab(CapturePacer::TimePoint gridPoint) {
  if (!dirty_) return;
  if (converter_->pool().inUseCount() >= static_cast<std::size_t>(std::max(configuration_.queueDepth, 1))) {
    // Receivers hold every frame they may: look again at a later grid point.
    pacer_->passed(gridPoint);
    scheduleGrab();
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  dirty_ = false;
  PixelBufferRef raw;
  {
    std::lock_guard lock(slot_->lock);
    raw = slot_->newest;
  }
  if (!raw) return;
  const auto arrived = raw->captureInfo().grabbed;
  PixelBufferRef frame = converter_->convert(*raw);
  raw.reset();
  if (!frame) return;
  const auto converted = std::chrono::steady_clock::now();
  pacer_->grabbed(gridPoint, converted - started);
  frame->setCaptureInfo({arrived, started - arrived, converted - started, pacer_});
  if (output_) output_(std::move(frame));
}

void PortalScreenStream::endBySelf(const PortalError& error) {
  if (!running_) return;
  stop();
  if (stopped_) stopped_(error);
}

}  // namespace velmoria::platform
