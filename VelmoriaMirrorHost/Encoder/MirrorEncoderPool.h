#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoderOptions.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
class VideoEncoder;
}  // namespace platform

// The host's encoders between sessions. Opening one takes a moment (the
// encoder starts its threads and checks a test picture), and libx265 3.5
// keeps about a kilobyte of every encoder it opens for good. So the
// platform encoder of a session that ends waits here, and the next session
// of the same settings (a viewer coming back, the next of several) takes it
// instead of opening one, its stream starting with a key frame. A waiting
// encoder holds its memory (libx265: about 100 MB at 1920x1080, 25 MB at
// 640x480) and threads: those waiting together cover at most
// `maxIdlePixels` (one 1920x1080 picture's worth; the longest waiting goes
// first), and one nobody took for `idleTimeout` is closed, on the pool's
// own queue; so are all of them when the pool goes.
//
// take() may be called from any thread. An encoder comes back once nothing
// holds it any more (its session's encoder and the frame it was encoding).
class MirrorEncoderPool : public std::enable_shared_from_this<MirrorEncoderPool> {
 public:
  struct Options {
    MirrorEncoderOptions encoder = {};
    std::chrono::milliseconds idleTimeout{10'000};
    std::int64_t maxIdlePixels = std::int64_t{1920} * 1080;  // of all waiting encoders together
  };

  static std::shared_ptr<MirrorEncoderPool> create(Options options);
  ~MirrorEncoderPool();
  MirrorEncoderPool(const MirrorEncoderPool&) = delete;
  MirrorEncoderPool& operator=(const MirrorEncoderPool&) = delete;

  // An encoder for `settings`: one that waits here, or a new one. Throws
  // MirrorEncoderError as a new MirrorEncoder does.
  std::shared_ptr<MirrorHostEncoding> take(const MirrorEncoderSettings& settings);

  // How many encoders wait here.
  std::size_t idleCount() const;

 private:
  struct Idle {
    MirrorEncoderSettings settings;
    std::unique_ptr<platform::VideoEncoder> video;
    std::chrono::steady_clock::time_point since;
  };

  explicit MirrorEncoderPool(Options options);
  void giveBack(const MirrorEncoderSettings& settings, std::unique_ptr<platform::VideoEncoder> video);
  void closeExpired();

  const Options options_;
  const std::shared_ptr<platform::DispatchQueue> queue_;  // closes the encoders
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;  // guarded by mutex_, the longest idle first
};

}  // namespace velmoria
