/*
 * Wraps a platform screen stream so that the stop and output callbacks are handed the wrapper in
 * place of the platform object. Both lock a weak pointer on each call, so they fall silent once
 * the wrapper's last owner lets go.
 */
#include "VelmoriaMirrorHost/Capture/MirrorScreenStream.h"

namespace velmoria {

std::shared_ptr<MirrorCaptureStream> MirrorScreenStream::create(
    std::shared_ptr<platform::XConnection> connection, platform::ScreenStreamFilter filter,
    platform::ScreenStreamConfiguration configuration, std::shared_ptr<platform::DispatchQueue> queue,
    StopHandler stopHandler) {
  auto stream = std::shared_ptr<MirrorScreenStream>(new MirrorScreenStream());
  // Weakly: the platform stream, and so its handlers, belong to this one.
  std::weak_ptr<MirrorScreenStream> weak = stream;
  // Set only after the wrapper exists, since the stop callback needs a weak pointer to it. The
  // other methods use stream_ without a null check and so rely on this step.
  stream->stream_ = platform::ScreenStream::create(
      std::move(connection), filter, configuration, std::move(queue),
      [weak, stopHandler = std::move(stopHandler)](const std::shared_ptr<platform::ScreenStream>&,
                                                   const platform::CaptureError& error) {
        auto self = weak.lock();
        if (self && stopHandler) stopHandler(self, error);
      });
  return stream;
}

void MirrorScreenStream::setOutputHandler(OutputHandler handler) {
  stream_->setOutputHandler(
      [weak = weak_from_this(), handler = std::move(handler)](const std::shared_ptr<platform::ScreenStream>&,
                                                              platform::PixelBufferRef frame) {
        auto self = weak.lock();
        if (self && handler) handler(self, std::move(frame));
      });
}

}  // namespace velmoria
