/*
 * Keeps each submitted frame and answers it through its handler on the `test.encoder` queue. In
 * the manual mode a frame also joins `waiting_` until `completeNext` takes it, oldest first;
 * otherwise `encode` delivers it before returning. One mutex guards both lists, and it is released
 * before a handler runs, so the handler can call `submitted` or `waiting` without deadlock.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/ScriptedEncoder.h"

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

ScriptedEncoder::ScriptedEncoder(MirrorEncoderSettings settings, bool runsByItself)
    : settings_(settings),
      runsByItself_(runsByItself),
      thread_(platform::DispatchQueue::create("test.encoder")) {}

ScriptedEncoder::~ScriptedEncoder() = default;

void ScriptedEncoder::encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
                             Handler handler) {
  // Thrown before anything is stored: the frame appears in neither list, and its handler is never
  // called.
  if (failSubmissions_) throw MirrorEncoderError("encode", -22);
  Pending pending{{std::move(buffer), time, forceKeyFrame}, std::move(handler)};
  {
    std::lock_guard lock(mutex_);
    submitted_.push_back(pending.submitted);
    if (!runsByItself_) waiting_.push_back(pending);
  }
  changed_.notify_all();
  if (runsByItself_) deliver(std::move(pending), true);
}

bool ScriptedEncoder::completeNext(bool encoded) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    // False tells the test that no frame was waiting, so no handler ran.
    if (waiting_.empty()) return false;
    pending = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
  }
  deliver(std::move(pending), encoded);
  return true;
}

void ScriptedEncoder::deliver(Pending pending, bool encoded) {
  std::optional<MirrorEncodedFrame> result;
  if (encoded) {
    result = MirrorEncodedFrame{};
    result->isKeyFrame = pending.submitted.forceKeyFrame;
    if (result->isKeyFrame) result->parameterSets = {Bytes{0x40, 0x01}, Bytes{0x42, 0x01}, Bytes{0x44, 0x01}};
    // Only the low byte of the time's value marks the data, so 258 shows up as 2.
    const auto index = static_cast<std::uint8_t>(pending.submitted.time.value);
    result->data = Bytes{0, 0, 0, 3, 0x02, 0x01, index};
  }
  // The lambda borrows `pending` and `result` from this frame, so the handler has to finish before
  // `sync` returns. `result` is empty when the frame was not encoded.
  thread_->sync([&] { pending.handler(std::move(result)); });
}

std::vector<ScriptedEncoder::Submitted> ScriptedEncoder::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

std::size_t ScriptedEncoder::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool ScriptedEncoder::waitForSubmissions(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, eventWait, [&] { return submitted_.size() >= count; });
}

}  // namespace velmoria::hosttest
