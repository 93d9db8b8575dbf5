#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"

namespace velmoria::platform {
class DispatchQueue;
}

namespace velmoria::hosttest {

// An encoder the test drives: it keeps every frame it is given, and hands
// each result back (from a thread of its own, as a real encoder does) when
// the test says, or at once when it runs by itself. A result is a key frame
// exactly when one was forced, with three made-up parameter sets.
class ScriptedEncoder : public MirrorHostEncoding {
 public:
  struct Submitted {
    platform::PixelBufferRef frame;
    platform::MediaTime time;
    bool forceKeyFrame = false;
  };

  explicit ScriptedEncoder(MirrorEncoderSettings settings = {}, bool runsByItself = false);
  ~ScriptedEncoder() override;

  void encode(platform::PixelBufferRef buffer, platform::MediaTime time, bool forceKeyFrame,
              Handler handler) override;

  // Delivers the oldest waiting frame's result: encoded, or nothing.
  bool completeNext(bool encoded = true);
  // Every encode from now on throws (as for a frame of the wrong size).
  void failSubmissions() { failSubmissions_ = true; }

  std::vector<Submitted> submitted() const;
  std::size_t waiting() const;
  bool waitForSubmissions(std::size_t count) const;
  const MirrorEncoderSettings& settings() const { return settings_; }

 private:
  struct Pending {
    Submitted submitted;
    Handler handler;
  };

  void deliver(Pending pending, bool encoded);

  const MirrorEncoderSettings settings_;
  const bool runsByItself_;
  const std::shared_ptr<platform::DispatchQueue> thread_;
  std::atomic<bool> failSubmissions_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Submitted> submitted_;
  std::vector<Pending> waiting_;
};

}  // namespace velmoria::hosttest
