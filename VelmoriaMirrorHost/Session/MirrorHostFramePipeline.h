#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureHandlers.h"
#include "VelmoriaMirrorHost/Capture/MirrorPixelSize.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncodedFrame.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionSettings.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The picture stream of a host session towards its viewer: the newest
// captured frame waits in a slot (a newer one takes its place), frames are
// encoded one at a time while fewer than two sent ones wait for the viewer's
// acknowledgement, and each goes out as a video message. The first frame, the
// one after a key-frame request and the one after a frame lost on the way are
// key frames. Once the screen stops changing, the last picture is encoded
// again a few times (the idle refresh), so that the viewer's last picture is
// a sharp one.
//
// Everything runs on `queue` (the host session's), the refresh timer too.
// The frame handler runs on the capture's queue and touches only the slot;
// it, the encoder's results and the channel's completions hop to `queue`
// holding this object weakly.
class MirrorHostFramePipeline : public std::enable_shared_from_this<MirrorHostFramePipeline> {
 public:
  using MakeEncoder =
      std::function<std::shared_ptr<MirrorHostEncoding>(const MirrorEncoderSettings& settings)>;

  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;  // the host session's ("mirror.host")
    std::shared_ptr<MirrorHostChannel> channel;      // the adopted connection, held weakly
    // The frame rate (the timescale of presentation times) and bit rate.
    MirrorHostSessionSettings settings;
    MakeEncoder makeEncoder;                                  // throws MirrorEncoderError
    std::optional<MirrorHostSessionIdleRefresh> idleRefresh;  // none: no idle refresh
    MirrorSessionTimers timers;
  };

  static std::shared_ptr<MirrorHostFramePipeline> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~MirrorHostFramePipeline();
  MirrorHostFramePipeline(const MirrorHostFramePipeline&) = delete;
  MirrorHostFramePipeline& operator=(const MirrorHostFramePipeline&) = delete;

  // The capture's frame handler. Before start() it keeps the newest frame
  // only: a capture may deliver its first picture before its start is
  // reported, and not again.
  MirrorFrameHandler frameHandler();
  // The capture started with pictures of `size`: makes the encoder (throws
  // MirrorEncoderError, and then takes nothing) and takes frames from now on.
  // True when a picture captured before waits: sendWaitingPicture() sends it.
  bool start(MirrorPixelSize size);
  // Encodes the picture start() found (once the viewer has room for it) and
  // starts the idle refresh.
  void sendWaitingPicture();
  // The viewer acknowledged the oldest frame it was sent.
  void acknowledged();
  // The next frame encoded is a key frame; on a still screen (nothing newer
  // waiting) the last picture is encoded again for it.
  void requestKeyFrame();
  // Takes, encodes and sends nothing from now on; a frame in the encoder is
  // dropped and the refresh timer cancelled.
  void stop();

 private:
  struct Slot;

  explicit MirrorHostFramePipeline(Parts parts);

  void frameArrived(bool slotWasEmpty);
  void encodeNext();
  void sendVideo(std::optional<MirrorEncodedFrame> result, std::int64_t index, std::int64_t request);
  // The frame `index` went out (or could not), if it is still the one in flight.
  void videoSent(std::int64_t index, bool isKeyFrame, std::int64_t request);
  void videoNotSent(std::int64_t index);
  void videoSendFailed(std::int64_t index);
  void encodeLastFrameAgain();
  void armIdleRefresh();
  void idleRefreshTick();

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::weak_ptr<MirrorHostChannel> channel_;
  const MirrorHostSessionSettings settings_;
  const MakeEncoder makeEncoder_;
  const std::optional<MirrorHostSessionIdleRefresh> idleRefresh_;
  const MirrorSessionTimers timers_;
  // Shared with the frame handler, so that it never holds this object.
  const std::shared_ptr<Slot> slot_;

  bool stopped_ = false;
  std::shared_ptr<MirrorHostEncoding> encoder_;  // set by start()
  std::optional<std::int64_t> processingFrame_;  // in the encoder or being sent
  std::vector<std::int64_t> unacknowledged_;     // sent, oldest first
  // A key frame is due while the request counted last was not yet answered by a sent one.
  std::int64_t keyFrameRequest_ = 1;
  std::int64_t sentKeyFrameRequest_ = 0;
  std::int64_t frameIndex_ = 0;
  std::shared_ptr<MirrorSessionTimer> refreshTimer_;  // made at the first frame
  std::int64_t refreshesLeft_ = 0;
};

}  // namespace velmoria
