#pragma once

#include <functional>
#include <memory>

#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/ScreenStreamConfiguration.h"
#include "VelmoriaPlatform/Capture/ScreenStreamFilter.h"
#include "VelmoriaPlatform/Capture/XConnection.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

// The stream a MirrorCapture captures with: what it uses of a
// platform::ScreenStream, under the same contract (work, completions and
// handlers on the stream's queue). Handlers receive the stream that reports,
// which the capture compares with the one it holds.
class MirrorCaptureStream {
 public:
  using OutputHandler =
      std::function<void(const std::shared_ptr<MirrorCaptureStream>& stream, platform::PixelBufferRef frame)>;
  using StopHandler = std::function<void(const std::shared_ptr<MirrorCaptureStream>& stream,
                                         const platform::CaptureError& error)>;
  using Completion = std::function<void(Result<void, platform::CaptureError> result)>;

  virtual ~MirrorCaptureStream() = default;

  // Set before the start.
  virtual void setOutputHandler(OutputHandler handler) = 0;
  virtual void startCapture(Completion completion) = 0;
  // Never fails; a stream that is not running completes at once.
  virtual void stopCapture(Completion completion) = 0;
  virtual bool isCapturing() const = 0;
};

// Makes a capture's stream from the arguments of platform::ScreenStream::create;
// `stopHandler` runs when the stream ends by itself.
using MirrorCaptureStreamMaker = std::function<std::shared_ptr<MirrorCaptureStream>(
    std::shared_ptr<platform::XConnection> connection, platform::ScreenStreamFilter filter,
    platform::ScreenStreamConfiguration configuration, std::shared_ptr<platform::DispatchQueue> queue,
    MirrorCaptureStream::StopHandler stopHandler)>;

}  // namespace velmoria
