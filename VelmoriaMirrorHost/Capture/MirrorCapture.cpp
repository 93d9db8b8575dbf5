/*
 * Accepts starts and stops from callers and keeps at most one current stream in stream_. start()
 * clears stopRequested_ and queues the real work on queue_; stop() sets the flag and stops the
 * stream it finds. Frames and ends reported by a stream are passed on only while it is the current
 * one. Handlers are copied under lock_ and called after it is released, so they may call back into
 * the capture. screenRect needs no capture and only queries the server.
 */
#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"

#include <algorithm>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorScreenStream.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureWindow.h"
#include "VelmoriaPlatform/Dispatch/OnCallersQueue.h"

namespace velmoria {

std::shared_ptr<MirrorCapture> MirrorCapture::create(std::shared_ptr<platform::XConnectionService> x) {
  return create(std::move(x), MirrorScreenStream::create);
}

std::shared_ptr<MirrorCapture> MirrorCapture::create(std::shared_ptr<platform::XConnectionService> x,
                                                     MirrorCaptureStreamMaker makeStream) {
  // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
  // object, since the starts and stops call shared_from_this().
  return std::shared_ptr<MirrorCapture>(new MirrorCapture(std::move(x), std::move(makeStream)));
}

MirrorCapture::MirrorCapture(std::shared_ptr<platform::XConnectionService> x,
                             MirrorCaptureStreamMaker makeStream)
    : x_(std::move(x)),
      makeStream_(std::move(makeStream)),
      queue_(platform::DispatchQueue::create("mirror.capture")) {}

MirrorCapture::~MirrorCapture() = default;

void MirrorCapture::setFrameHandler(MirrorFrameHandler handler) {
  std::lock_guard lock(lock_);
  frameHandler_ = std::move(handler);
}

void MirrorCapture::setStopHandler(MirrorStopHandler handler) {
  std::lock_guard lock(lock_);
  stopHandler_ = std::move(handler);
}

MirrorPixelSize MirrorCapture::pixelSize() const {
  return {pixelWidth_.load(), pixelHeight_.load()};
}

std::optional<std::uint32_t> MirrorCapture::displayID() const {
  const std::uint64_t value = display_.load();
  if ((value >> 32) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void MirrorCapture::recordDisplay(std::optional<std::uint32_t> display) {
  // Presence and identifier share one atomic, so a reader gets both from the same write. Display 5
  // is stored as 0x100000005 and display 0 as 0x100000000, which stays distinct from 0 for none.
  display_ = display ? (std::uint64_t{1} << 32) | *display : 0;
}

void MirrorCapture::start(const Source& source, std::optional<std::int64_t> maxLongEdge,
                          std::int64_t framesPerSecond, MirrorCaptureCompletion completion) {
  // Wrapped here and not in the queued block, because the completion has to return to the queue
  // that is calling now.
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(lock_);
    // Cleared before the work is queued. If the block cleared it, a stop made between this call
    // and the block would be forgotten and the stream would start anyway.
    stopRequested_ = false;
  }
  // The block runs after this call has returned, so it takes copies of the arguments and a strong
  // reference to the capture.
  queue_->async([self = shared_from_this(), source, maxLongEdge, framesPerSecond, done] {
    self->startSourceOnQueue(source, maxLongEdge, framesPerSecond, done);
  });
}

void MirrorCapture::start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                          MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(lock_);
    stopRequested_ = false;
  }
  queue_->async([self = shared_from_this(), tile, framesPerSecond, done] {
    self->startTileOnQueue(tile, framesPerSecond, done);
  });
}

void MirrorCapture::stop(MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  std::shared_ptr<MirrorCaptureStream> stream;
  {
    std::lock_guard lock(lock_);
    // Set even when there is no stream yet: a start still waiting on the queue then drops its
    // stream and ends with a CancellationError.
    stopRequested_ = true;
    stream = stream_;
  }
  if (!stream) {
    done(MirrorCaptureResult::success());
    return;
  }
  stream->stopCapture(
      [self = shared_from_this(), stream, done](const Result<void, platform::CaptureError>& result) {
        if (!result) {
          bool current;
          {
            std::lock_guard lock(self->lock_);
            current = self->stream_ == stream;
          }
          // An error counts only if the stream still captures and is still the current one.
          // Otherwise the stop has reached its goal, and it ends as a success.
          if (stream->isCapturing() && current) {
            done(MirrorCaptureResult::failure(result.error()));
            return;
          }
        }
        {
          std::lock_guard lock(self->lock_);
          // A new start may have replaced the stream while this one was stopping; clearing without
          // the comparison would drop the new one.
          if (self->stream_ == stream) self->stream_.reset();
        }
        done(MirrorCaptureResult::success());
      });
}

void MirrorCapture::accept(const std::shared_ptr<MirrorCaptureStream>& stream,
                           platform::PixelBufferRef frame) {
  if (!frame) return;
  MirrorFrameHandler handler;
  {
    std::lock_guard lock(lock_);
    // Frames can still arrive from a stream that was replaced or stopped; they are dropped here.
    if (!stream_ || stream_ != stream) return;
    handler = frameHandler_;
  }
  if (handler) handler(std::move(frame));
}

void MirrorCapture::streamStopped(const std::shared_ptr<MirrorCaptureStream>& stream,
                                  const platform::CaptureError& error) {
  MirrorStopHandler handler;
  {
    std::lock_guard lock(lock_);
    if (!stream_ || stream_ != stream) return;
    // Cleared before the handler runs, so a stop made from the handler finds no stream and
    // succeeds at once.
    stream_.reset();
    handler = stopHandler_;
  }
  if (handler) handler(MirrorCaptureError(error));
}

std::optional<MirrorRect> MirrorCapture::screenRect(const Source& source, platform::XConnectionService& x) {
  const auto rectOf = [](const auto& area) {
    return MirrorRect{static_cast<double>(area.x), static_cast<double>(area.y),
                      static_cast<double>(area.width), static_cast<double>(area.height)};
  };
  const auto query = [&](const platform::XConnection& connection) -> std::optional<MirrorRect> {
    if (const auto* window = std::get_if<Source::Window>(&source.value)) {
      const auto found = platform::CaptureWindow::find(connection, window->id);
      if (!found) return std::nullopt;
      return rectOf(*found);
    }
    const auto displays = platform::readDisplays(connection);
    // Unlike a start, this does not fall back to the main display. A display with an empty side
    // counts as not there.
    if (const auto* display = std::get_if<Source::Display>(&source.value)) {
      const auto found = std::find_if(displays.begin(), displays.end(),
                                      [&](const platform::CaptureDisplay& d) { return d.id == display->id; });
      if (found == displays.end() || found->width == 0 || found->height == 0) return std::nullopt;
      return rectOf(*found);
    }
    const auto main = std::find_if(displays.begin(), displays.end(),
                                   [](const platform::CaptureDisplay& d) { return d.isMain; });
    return main == displays.end() ? MirrorRect{} : rectOf(*main);
  };
  try {
    return x.query(query);
  } catch (const platform::CaptureError&) {
    // No server: like a display that is gone, but the main display always
    // has a rectangle.
    if (std::holds_alternative<Source::MainDisplay>(source.value)) return MirrorRect{};
    return std::nullopt;
  }
}

}  // namespace velmoria
