#pragma once

#include <cstdint>
#include <optional>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureHandlers.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSource.h"
#include "VelmoriaMirrorHost/Capture/MirrorPixelSize.h"

namespace velmoria {

// What a host session needs of its picture source (one display or window, or
// all displays composed). Frames are 4:2:0 (platform::PixelFormat::yuv420p)
// of exactly pixelSize(), ready for the encoder as they are; each carries its
// CaptureInfo, whose pacer the encoder tells when it works on a frame.
class MirrorHostCapturing {
 public:
  virtual ~MirrorHostCapturing() = default;

  virtual void setFrameHandler(MirrorFrameHandler handler) = 0;
  virtual void setStopHandler(MirrorStopHandler handler) = 0;

  // Size of the frames now produced; (0, 0) before the first successful start.
  virtual MirrorPixelSize pixelSize() const = 0;
  // The display captured, if any.
  virtual std::optional<std::uint32_t> displayID() const = 0;

  // Starts capturing `source`, frames at most `maxLongEdge` pixels on their
  // longer side (none: no limit) and at most `framesPerSecond` per second.
  // `completion` runs when frames are flowing, or with the error. (A session
  // passes the smaller of its settings' long edge and its encoder's limit,
  // MirrorEncoder::Choice::maxLongEdge().)
  virtual void start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
                     std::int64_t framesPerSecond, MirrorCaptureCompletion completion) = 0;
  // Ends capturing.
  virtual void stop(MirrorCaptureCompletion completion) = 0;
  // Asks for the current picture again (where the source keeps one).
  virtual void refresh() = 0;
};

}  // namespace velmoria
