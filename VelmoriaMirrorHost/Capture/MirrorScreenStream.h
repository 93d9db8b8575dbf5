#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Capture/MirrorCaptureStream.h"
#include "VelmoriaPlatform/Capture/ScreenStream.h"

namespace velmoria {

// A MirrorCaptureStream on a platform::ScreenStream of its own, which it
// releases (so stops) when it goes. Its handlers receive this stream, not the
// platform one; nothing is reported once it is gone.
class MirrorScreenStream final : public MirrorCaptureStream,
                                 public std::enable_shared_from_this<MirrorScreenStream> {
 public:
  // A MirrorCaptureStreamMaker: MirrorCapture's default.
  static std::shared_ptr<MirrorCaptureStream> create(std::shared_ptr<platform::XConnection> connection,
                                                     platform::ScreenStreamFilter filter,
                                                     platform::ScreenStreamConfiguration configuration,
                                                     std::shared_ptr<platform::DispatchQueue> queue,
                                                     StopHandler stopHandler);

  void setOutputHandler(OutputHandler handler) override;
  void startCapture(Completion completion) override { stream_->startCapture(std::move(completion)); }
  void stopCapture(Completion completion) override { stream_->stopCapture(std::move(completion)); }
  bool isCapturing() const override { return stream_->isCapturing(); }

 private:
  MirrorScreenStream() = default;

  std::shared_ptr<platform::ScreenStream> stream_;
};

}  // namespace velmoria
