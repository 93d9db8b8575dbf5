/*
 * Carries captured pictures to the viewer through a one-frame slot, an encoder and the channel.
 * The capture's queue puts the newest frame in the slot; on the session's queue, encodeNext()
 * takes it, sendVideo() sends the encoded result, and videoSent() makes room for the next. Two
 * limits set the pace: processingFrame_ allows one frame between encode and send, and
 * unacknowledged_ stops encoding at two. When the screen is still, the last picture can be put
 * back in the slot and sent again.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/Session/MirrorHostControl.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionParts.h"
#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

// Runs on the capture's own queue: it touches only the slot, then hops.
MirrorFrameHandler MirrorHostSession::frameHandler() {
  return [slot = frames_, weak = weak_from_this(),
          queue = std::weak_ptr<platform::DispatchQueue>(queue_)](platform::PixelBufferRef frame) {
    bool slotWasEmpty = false;
    {
      std::lock_guard lock(slot->lock);
      if (slot->stopped) return;
      // Until captureStarted() opens the slot, only the latest picture is kept and no encode is
      // queued.
      if (!slot->accepting) {
        slot->last = std::move(frame);
        return;
      }
      // A newer frame replaces one still waiting, so a slow encoder or viewer loses pictures
      // instead of building up delay.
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

void MirrorHostSession::captureStarted(std::int64_t width, std::int64_t height,
                                       std::optional<std::uint32_t> displayID) {
  if (stopping_) return;
  MirrorEncoderSettings encoderSettings;
  encoderSettings.width = static_cast<std::int32_t>(width);
  encoderSettings.height = static_cast<std::int32_t>(height);
  encoderSettings.framesPerSecond = settings_.framesPerSecond;
  encoderSettings.bitsPerSecond = settings_.bitsPerSecond;
  encoderSettings.lowLatency = true;
  try {
    // Made before the slot starts accepting, because encodeNext() does nothing without an encoder
    // and a frame accepted earlier would be left waiting.
    encoder_ = parts_.makeEncoder(encoderSettings);
  } catch (const MirrorEncoderError& error) {
    log("Encoder failed " + error.description());
    return endConnection();
  }
  volume_->streamingStarted();
  control_->streamingStarted();
  bool captured = false;
  {
    std::lock_guard lock(frames_->lock);
    frames_->accepting = true;
    // The picture that came before the encoder is the first one to send.
    if (frames_->last && !frames_->pending) {
      // With the slot filled here, a frame arriving next finds it occupied and triggers no encode;
      // the frameArrived(true) at the end supplies it.
      frames_->pending = frames_->last;
      captured = true;
    }
  }
  captureRun_->capture->refresh();
  log("Capture " + std::to_string(width) + "x" + std::to_string(height) + " " +
      std::to_string(settings_.framesPerSecond) + "fps");
  if (displayID) capturedDisplayKnown(*displayID);
  if (captured && !stopping_) frameArrived(true);
}

void MirrorHostSession::frameArrived(bool slotWasEmpty) {
  // A frame that was already waiting has its encode due: no second one is queued.
  if (slotWasEmpty) encodeNext();
  armIdleRefresh();
}

void MirrorHostSession::encodeNext() {
  if (!encoder_) return;
  // At either limit the frame stays in the slot, to be taken or replaced later.
  if (processingFrame_ || unacknowledged_.size() >= 2) return;
  platform::PixelBufferRef frame;
  {
    std::lock_guard lock(frames_->lock);
    frame = std::exchange(frames_->pending, nullptr);
  }
  if (!frame) return;
  const std::int64_t index = ++frameIndex_;
  processingFrame_ = index;
  // The timestamp counts frames, not elapsed time: frame 90 at 30 per second stands for 3 s,
  // however long the screen stood still.
  const platform::MediaTime time{index, static_cast<std::int32_t>(settings_.framesPerSecond)};
  const bool forceKeyFrame = keyFrameRequest_ != sentKeyFrameRequest_;
  // The number travels with the frame so that a request made during the encode survives. With 4 in
  // flight and 5 made meanwhile, videoSent() records 4, and 5 against 4 forces another key frame.
  const std::int64_t request = keyFrameRequest_;
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  try {
    // The result arrives on the encoder's thread; it hops here without holding the session.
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

void MirrorHostSession::sendVideo(std::optional<MirrorEncodedFrame> result, std::int64_t index,
                                  std::int64_t request) {
  // A result for a frame already given up as failed no longer matches and is dropped.
  if (processingFrame_ != index) return;
  if (!channel_) return;
  if (!result) return videoSendFailed(index);
  unacknowledged_.push_back(index);
  const bool isKeyFrame = result->isKeyFrame;
  MirrorVideoFrame frame{isKeyFrame, std::move(result->parameterSets), std::move(result->data)};
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  channel_->send(MirrorMessage::video(std::move(frame)),
                 [weak, queue, index, isKeyFrame, request](Result<void, platform::NetError> sent) {
                   auto target = queue.lock();
                   if (!target) return;
                   target->async([weak, index, isKeyFrame, request, failed = !sent.ok()] {
                     if (auto self = weak.lock()) self->videoSent(index, failed, isKeyFrame, request);
                   });
                 });
}

void MirrorHostSession::videoSent(std::int64_t index, bool failed, bool isKeyFrame, std::int64_t request) {
  if (processingFrame_ != index) return;
  if (failed) return videoSendFailed(index);
  // The index stays unacknowledged until the viewer acknowledges it.
  if (isKeyFrame) sentKeyFrameRequest_ = request;
  // Cleared first, since encodeNext() returns early while a frame is in progress.
  processingFrame_.reset();
  encodeNext();
}

void MirrorHostSession::videoSendFailed(std::int64_t index) {
  // A frame that was not sent gets no acknowledgement, so its index would keep one of the two
  // places occupied.
  std::erase(unacknowledged_, index);
  // Later pictures may build on the lost one, so the next is forced to be a key frame.
  ++keyFrameRequest_;
  processingFrame_.reset();
  // Queued rather than called directly, as this can run inside encodeNext()'s own catch block.
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->encodeNext();
  });
}

// On a still screen the capture has nothing new to deliver (and a refresh of
// one display delivers nothing): a key frame asked for is made of the last
// picture. A newer one arriving meanwhile takes its place.
void MirrorHostSession::encodeLastFrameAgain() {
  {
    std::lock_guard lock(frames_->lock);
    if (!frames_->accepting || !frames_->last || frames_->pending) return;
    frames_->pending = frames_->last;
  }
  encodeNext();
}

void MirrorHostSession::armIdleRefresh() {
  if (!parts_.idleRefresh || parts_.idleRefresh->frames <= 0 || stopping_) return;
  // A newly captured frame restarts the countdown, so repeats begin only after the screen has been
  // still for the whole delay.
  refreshesLeft_ = parts_.idleRefresh->frames;
  if (!refreshTimer_) refreshTimer_ = makeTimer(&MirrorHostSession::idleRefreshTick);
  // 60 frames per second gives 16,666,666 ns; the floor of 1 keeps a rate of zero from dividing by
  // zero.
  const auto interval =
      std::chrono::nanoseconds(1'000'000'000 / std::max<std::int64_t>(settings_.framesPerSecond, 1));
  refreshTimer_->schedule(std::chrono::milliseconds(parts_.idleRefresh->delayMilliseconds), interval);
}

void MirrorHostSession::idleRefreshTick() {
  bool due = false;
  bool finished = false;
  {
    std::lock_guard lock(frames_->lock);
    if (refreshesLeft_ > 0 && frames_->accepting && frames_->last) {
      // A frame still waiting makes this tick do nothing.
      if (!frames_->pending) {
        frames_->pending = frames_->last;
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
  // Counted only when this tick filled the slot, so ticks that find a frame waiting do not use up
  // repeats.
  --refreshesLeft_;
  encodeNext();
}

}  // namespace velmoria
