#include "VelmoriaMirrorHost/Session/MirrorHostFramePipeline.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"

namespace velmoria {

// The newest captured frame waiting for the encoder and the newest frame of
// all (for the idle refresh), written on the capture's queue.
//
// Before the encoder exists the newest frame is kept as `last` only: a
// capture of the X screen delivers its first picture as it starts, before
// its start has been reported, and cannot deliver it again (its refresh
// does nothing), so a still screen would otherwise never be sent.
struct MirrorHostFramePipeline::Slot {
  std::mutex lock;  // guards the four below
  bool accepting = false;
  bool stopped = false;
  platform::PixelBufferRef pending;
  platform::PixelBufferRef last;
};

std::shared_ptr<MirrorHostFramePipeline> MirrorHostFramePipeline::create(Parts parts) {
  return std::shared_ptr<MirrorHostFramePipeline>(new MirrorHostFramePipeline(std::move(parts)));
}

MirrorHostFramePipeline::MirrorHostFramePipeline(Parts parts)
    : queue_(std::move(parts.queue)),
      channel_(parts.channel),
      settings_(parts.settings),
      makeEncoder_(std::move(parts.makeEncoder)),
      idleRefresh_(parts.idleRefresh),
      timers_(parts.timers ? std::move(parts.timers) : mirrorDispatchTimers()),
      slot_(std::make_shared<Slot>()) {}

MirrorHostFramePipeline::~MirrorHostFramePipeline() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostFramePipeline");
}

// Runs on the capture's own queue: it touches only the slot, then hops.
MirrorFrameHandler MirrorHostFramePipeline::frameHandler() {
  return [slot = slot_, weak = weak_from_this(),
          queue = std::weak_ptr<platform::DispatchQueue>(queue_)](platform::PixelBufferRef frame) {
    bool slotWasEmpty = false;
    {
      std::lock_guard lock(slot->lock);
      if (slot->stopped) return;
      if (!slot->accepting) {
        slot->last = std::move(frame);
        return;
      }
      slotWasEmpty = slot->pending == nullptr;
      slot->pending = frame;
      slot->last = std::move(frame);
    }
    if (auto target = queue.lock()) {
      target->async([weak, slotWasEmpty] {
        if (auto self = weak.lock()) self->frameArrived(slotWasEmpty);
      });
    }
  };
}

bool MirrorHostFramePipeline::start(MirrorPixelSize size) {
  if (stopped_) return false;
  MirrorEncoderSettings encoderSettings;
  encoderSettings.width = static_cast<std::int32_t>(size.width);
  encoderSettings.height = static_cast<std::int32_t>(size.height);
  encoderSettings.framesPerSecond = settings_.framesPerSecond;
  encoderSettings.bitsPerSecond = settings_.bitsPerSecond;
  encoderSettings.lowLatency = true;
  encoder_ = makeEncoder_(encoderSettings);
  std::lock_guard lock(slot_->lock);
  slot_->accepting = true;
  // The picture that came before the encoder is the first one to send.
  if (!slot_->last || slot_->pending) return false;
  slot_->pending = slot_->last;
  return true;
}

void MirrorHostFramePipeline::sendWaitingPicture() {
  frameArrived(true);
}

void MirrorHostFramePipeline::frameArrived(bool slotWasEmpty) {
  // A frame that was already waiting has its encode due: no second one is queued.
  if (slotWasEmpty) encodeNext();
  armIdleRefresh();
}

void MirrorHostFramePipeline::acknowledged() {
  if (!unacknowledged_.empty()) unacknowledged_.erase(unacknowledged_.begin());
  encodeNext();
}

void MirrorHostFramePipeline::requestKeyFrame() {
  ++keyFrameRequest_;
  encodeLastFrameAgain();
}

void MirrorHostFramePipeline::encodeNext() {
  if (!encoder_) return;
  if (processingFrame_ || unacknowledged_.size() >= 2) return;
  platform::PixelBufferRef frame;
  {
    std::lock_guard lock(slot_->lock);
    frame = std::exchange(slot_->pending, nullptr);
  }
  if (!frame) return;
  const std::int64_t index = ++frameIndex_;
  processingFrame_ = index;
  const platform::MediaTime time{index, static_cast<std::int32_t>(settings_.framesPerSecond)};
  const bool forceKeyFrame = keyFrameRequest_ != sentKeyFrameRequest_;
  const std::int64_t request = keyFrameRequest_;
  std::weak_ptr<MirrorHostFramePipeline> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  try {
    // The result arrives on the encoder's thread; it hops here without holding this object.
    encoder_->encode(std::move(frame), time, forceKeyFrame,
                     [weak, queue, index, request](std::optional<MirrorEncodedFrame> result) {
                       auto target = queue.lock();
                       if (!target) return;
                       target->async([weak, index, request, result = std::move(result)]() mutable {
                         if (auto self = weak.lock()) self->sendVideo(std::move(result), index, request);
                       });
                     });
  } catch (const MirrorEncoderError&) {
    videoSendFailed(index);
  }
}

void MirrorHostFramePipeline::sendVideo(std::optional<MirrorEncodedFrame> result, std::int64_t index,
                                        std::int64_t request) {
  if (processingFrame_ != index) return;
  const auto channel = channel_.lock();
  if (!channel) return;
  if (!result) return videoSendFailed(index);
  unacknowledged_.push_back(index);
  const bool isKeyFrame = result->isKeyFrame;
  MirrorVideoFrame frame{isKeyFrame, std::move(result->parameterSets), std::move(result->data)};
  std::weak_ptr<MirrorHostFramePipeline> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  channel->send(MirrorMessage::video(std::move(frame)),
                [weak, queue, index, isKeyFrame, request](const Result<void, platform::NetError>& sent) {
                  auto target = queue.lock();
                  if (!target) return;
                  target->async([weak, index, isKeyFrame, request, failed = !sent.ok()] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (failed) return self->videoNotSent(index);
                    self->videoSent(index, isKeyFrame, request);
                  });
                });
}

void MirrorHostFramePipeline::videoSent(std::int64_t index, bool isKeyFrame, std::int64_t request) {
  if (processingFrame_ != index) return;
  // The index stays unacknowledged until the viewer acknowledges it.
  if (isKeyFrame) sentKeyFrameRequest_ = request;
  processingFrame_.reset();
  encodeNext();
}

void MirrorHostFramePipeline::videoNotSent(std::int64_t index) {
  if (processingFrame_ == index) videoSendFailed(index);
}

void MirrorHostFramePipeline::videoSendFailed(std::int64_t index) {
  std::erase(unacknowledged_, index);
  ++keyFrameRequest_;
  processingFrame_.reset();
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->encodeNext();
  });
}

// On a still screen the capture has nothing new to deliver (and a refresh of
// one display delivers nothing): a key frame asked for is made of the last
// picture. A newer one arriving meanwhile takes its place.
void MirrorHostFramePipeline::encodeLastFrameAgain() {
  {
    std::lock_guard lock(slot_->lock);
    if (!slot_->accepting || !slot_->last || slot_->pending) return;
    slot_->pending = slot_->last;
  }
  encodeNext();
}

void MirrorHostFramePipeline::armIdleRefresh() {
  if (!idleRefresh_ || idleRefresh_->frames <= 0 || stopped_) return;
  refreshesLeft_ = idleRefresh_->frames;
  if (!refreshTimer_) {
    refreshTimer_ = timers_(queue_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->idleRefreshTick();
    });
  }
  const auto interval =
      std::chrono::nanoseconds(1'000'000'000 / std::max<std::int64_t>(settings_.framesPerSecond, 1));
  refreshTimer_->schedule(std::chrono::milliseconds(idleRefresh_->delayMilliseconds), interval);
}

void MirrorHostFramePipeline::idleRefreshTick() {
  bool due = false;
  bool finished = false;
  {
    std::lock_guard lock(slot_->lock);
    if (refreshesLeft_ > 0 && slot_->accepting && slot_->last) {
      // A frame still waiting makes this tick do nothing.
      if (!slot_->pending) {
        slot_->pending = slot_->last;
        due = true;
      }
    } else {
      finished = true;
    }
  }
  if (finished) {
    // Parked, not cancelled: the next captured frame schedules it again.
    if (refreshTimer_) refreshTimer_->park();
    return;
  }
  if (!due) return;
  --refreshesLeft_;
  encodeNext();
}

void MirrorHostFramePipeline::stop() {
  stopped_ = true;
  {
    std::lock_guard lock(slot_->lock);
    slot_->accepting = false;
    slot_->stopped = true;
    slot_->pending = nullptr;
    slot_->last = nullptr;
  }
  if (auto timer = std::exchange(refreshTimer_, nullptr)) timer->cancel();
  encoder_ = nullptr;
  processingFrame_.reset();
  unacknowledged_.clear();
}

}  // namespace velmoria
