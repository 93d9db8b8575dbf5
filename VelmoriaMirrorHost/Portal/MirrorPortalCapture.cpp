/*
 * Turns a capture request into one portal stream and passes that stream's frames and its end to
 * the handlers. Starts and stops set stopRequested_ on the caller's thread and leave the stream
 * work to queue_. stream_ names the current stream, and accept and streamStopped compare against
 * it, so late callbacks of a replaced stream are dropped. lock_ guards the handlers, stream_,
 * stopRequested_ and watcher_, while the size and display id are atomics read without it.
 */
#include "VelmoriaMirrorHost/Portal/MirrorPortalCapture.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSize.h"
#include "VelmoriaPlatform/Dispatch/OnCallersQueue.h"

namespace velmoria {
namespace {

// The portal's reasons in the capture's words.
platform::CaptureError captureErrorOf(const platform::PortalError& error) {
  using Kind = platform::PortalError::Kind;
  // A stream that is missing or closed is reported as a removed display; the other kinds break out
  // and become a failed connection.
  switch (error.kind()) {
    case Kind::noStream:
    case Kind::closed:
      return platform::CaptureError(platform::CaptureError::Kind::displayRemoved, error.what());
    case Kind::unavailable:
    case Kind::refused:
    case Kind::failed:
      break;
  }
  return platform::CaptureError(platform::CaptureError::Kind::connectionFailed, error.what());
}

}  // namespace

std::shared_ptr<MirrorPortalCapture> MirrorPortalCapture::create(std::shared_ptr<MirrorPortalScreen> screen) {
  return std::shared_ptr<MirrorPortalCapture>(new MirrorPortalCapture(std::move(screen)));
}

MirrorPortalCapture::MirrorPortalCapture(std::shared_ptr<MirrorPortalScreen> screen)
    : screen_(std::move(screen)), queue_(platform::DispatchQueue::create("mirror.capture")) {}

MirrorPortalCapture::~MirrorPortalCapture() {
  std::optional<std::uint64_t> watcher;
  std::shared_ptr<platform::PortalScreenStream> stream;
  {
    std::lock_guard lock(lock_);
    watcher = watcher_;
    stream = std::move(stream_);
  }
  if (watcher) screen_->removeWatcher(*watcher);
  // sync returns only once the work has run, so the lambda can borrow the local stream by
  // reference.
  if (stream) queue_->sync([&] { stream->stop(); });
}

void MirrorPortalCapture::setFrameHandler(MirrorFrameHandler handler) {
  std::lock_guard lock(lock_);
  frameHandler_ = std::move(handler);
}

void MirrorPortalCapture::setStopHandler(MirrorStopHandler handler) {
  std::lock_guard lock(lock_);
  stopHandler_ = std::move(handler);
}

// Zero by zero until a start succeeds; a stop leaves the last size in place.
MirrorPixelSize MirrorPortalCapture::pixelSize() const {
  return {pixelWidth_.load(), pixelHeight_.load()};
}

std::optional<std::uint32_t> MirrorPortalCapture::displayID() const {
  const std::uint64_t value = display_.load();
  // Bit 32 marks the id as set, which tells display 0 from no display: 0 is stored as 0x100000000
  // and comes back as 0, while a plain 0 gives nullopt.
  if ((value >> 32) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void MirrorPortalCapture::start(const MirrorCaptureSource& source, std::optional<std::int64_t> maxLongEdge,
                                std::int64_t framesPerSecond, MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(lock_);
    // Cleared here and not on the queue, so that a stop called before the queued work checks the
    // flag sets it again and cancels this start.
    stopRequested_ = false;
  }
  if (std::holds_alternative<MirrorCaptureSource::Window>(source.value)) {
    // The portal shares monitors only.
    done(MirrorCaptureResult::failure(MirrorCaptureNoDisplay()));
    return;
  }
  std::optional<std::uint32_t> display;
  // For a source that names no display this stays empty, and startOnQueue looks for the main one.
  if (const auto* chosen = std::get_if<MirrorCaptureSource::Display>(&source.value)) display = chosen->id;
  queue_->async([self = shared_from_this(), display, maxLongEdge, framesPerSecond, done] {
    self->startOnQueue(display, true, {}, maxLongEdge, framesPerSecond, done);
  });
}

// A tile brings its own size, so no long edge is passed on. With the fallback off, an unshared
// display fails the start instead of showing another monitor in the tile's place.
void MirrorPortalCapture::start(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                                MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(lock_);
    stopRequested_ = false;
  }
  const MirrorPixelSize size = tilePixelSize(tile.pixels);
  queue_->async([self = shared_from_this(), display = tile.display, size, framesPerSecond, done] {
    self->startOnQueue(display, false, size, std::nullopt, framesPerSecond, done);
  });
}

// Runs on queue_: picks the shared stream, installs a new capture stream in stream_, starts it,
// then publishes its size and id. Each return path calls done once.
void MirrorPortalCapture::startOnQueue(std::optional<std::uint32_t> display, bool fallBackToMain,
                                       MirrorPixelSize size, std::optional<std::int64_t> maxLongEdge,
                                       std::int64_t framesPerSecond,
                                       const std::function<void(MirrorCaptureResult)>& done) {
  const auto streams = screen_->streams();
  const auto displays = screen_->displays();
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    // The id depends on the stream's index in this list, so the index is what gets remembered.
    if (display && MirrorPortalScreen::displayID(streams[i], i) == *display) chosen = i;
  }
  // Reached both when no display was asked for and when the one asked for is not shared. If no
  // stream belongs to a main display, chosen stays empty and the start fails.
  if (!chosen && fallBackToMain) {
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const std::uint32_t id = MirrorPortalScreen::displayID(streams[i], i);
      for (const auto& d : displays)
        if (d.id == id && d.isMain) chosen = i;
    }
  }
  const auto session = screen_->session();
  if (!chosen || !session) {
    done(MirrorCaptureResult::failure(MirrorCaptureNoDisplay()));
    return;
  }
  const platform::PortalStream& stream = streams[*chosen];
  // A zero width asks for a size derived from the monitor; a size already set is kept.
  if (size.width == 0) size = capturePixelSize(stream.width, stream.height, 1.0, maxLongEdge);
  const std::uint32_t id = MirrorPortalScreen::displayID(stream, *chosen);

  // The lower bound keeps the interval's division below from dividing by zero. A rate of 60 gives
  // 1'000'000'000 / 60 = 16'666'666 ns.
  const std::int64_t rate =
      std::clamp<std::int64_t>(framesPerSecond, 1, std::numeric_limits<std::int32_t>::max());
  platform::PortalScreenStream::Configuration configuration;
  configuration.width = static_cast<int>(std::clamp<std::int64_t>(size.width, 0, 32767));
  configuration.height = static_cast<int>(std::clamp<std::int64_t>(size.height, 0, 32767));
  configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / rate);
  configuration.queueDepth = 3;

  // The capture owns the stream and the stream owns these handlers, so strong references back to
  // either would form a cycle.
  std::weak_ptr<MirrorPortalCapture> weak = weak_from_this();
  // Filled in below: the handlers need the stream they belong to.
  auto holder = std::make_shared<std::weak_ptr<platform::PortalScreenStream>>();
  auto next = platform::PortalScreenStream::create(
      configuration, queue_,
      [weak, holder](platform::PixelBufferRef frame) {
        auto self = weak.lock();
        auto stream = holder->lock();
        if (self && stream) self->accept(stream, std::move(frame));
      },
      [weak, holder](const platform::PortalError& error) {
        auto self = weak.lock();
        auto stream = holder->lock();
        if (self && stream) self->streamStopped(stream, error);
      });
  *holder = next;

  std::shared_ptr<platform::PortalScreenStream> previous;
  {
    std::lock_guard lock(lock_);
    // Checked under the same lock that installs the stream: a stop before this point cancels the
    // start, and a later one finds the new stream in stream_ and takes it out.
    if (stopRequested_) {
      done(MirrorCaptureResult::failure(CancellationError()));
      return;
    }
    // Installed before it is started, because accept drops frames of a stream that is not in
    // stream_.
    previous = std::exchange(stream_, next);
    // Added once and kept across later starts; the destructor removes it.
    if (!watcher_) {
      // The desktop ending the session ends the capture.
      watcher_ = screen_->addWatcher([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async([weak] {
          auto capture = weak.lock();
          // The watcher is not told what changed, so it asks; while capture is still allowed, the
          // stream goes on.
          if (!capture || capture->screen_->screenCaptureAllowed()) return;
          std::shared_ptr<platform::PortalScreenStream> current;
          {
            // Copied out first because streamStopped takes lock_ itself, and a std::mutex must not
            // be locked twice by one thread.
            std::lock_guard lock(capture->lock_);
            current = capture->stream_;
          }
          if (current)
            capture->streamStopped(current, platform::PortalError(platform::PortalError::Kind::closed,
                                                                  "the desktop stopped sharing the screen"));
        });
      });
    }
  }
  if (previous) previous->stop();
  try {
    // A PortalError from either call leaves the published size and id at their earlier values.
    next->start(session->openPipeWireRemote(), stream.nodeId);
  } catch (const platform::PortalError& error) {
    done(MirrorCaptureResult::failure(captureErrorOf(error)));
    return;
  }
  // Published before done, so the completion can already read pixelSize() and displayID() for this
  // start.
  pixelWidth_ = size.width;
  pixelHeight_ = size.height;
  display_ = (std::uint64_t{1} << 32) | id;
  done(MirrorCaptureResult::success());
}

// Succeeds even when nothing is running. The flag set at once catches a start still waiting on
// queue_, and the queued part ends a stream already installed.
void MirrorPortalCapture::stop(MirrorCaptureCompletion completion) {
  auto done = platform::onCallersQueue<MirrorCaptureResult>(std::move(completion), queue_);
  {
    std::lock_guard lock(lock_);
    stopRequested_ = true;
  }
  queue_->async([self = shared_from_this(), done] {
    std::shared_ptr<platform::PortalScreenStream> stream;
    {
      std::lock_guard lock(self->lock_);
      // Moving the stream out before stopping it makes its remaining callbacks fail the comparison
      // with stream_, so a requested stop does not reach the stop handler.
      stream = std::move(self->stream_);
    }
    if (stream) stream->stop();
    done(MirrorCaptureResult::success());
  });
}

void MirrorPortalCapture::accept(const std::shared_ptr<platform::PortalScreenStream>& stream,
                                 platform::PixelBufferRef frame) {
  MirrorFrameHandler handler;
  {
    std::lock_guard lock(lock_);
    if (stream_ != stream) return;
    // Copied under the lock and called outside it, so the handler may itself call setFrameHandler
    // or stop without a deadlock.
    handler = frameHandler_;
  }
  if (handler) handler(std::move(frame));
}

// Reports the end of a stream at most once: the first call clears stream_, so a second one, say
// from the watcher after the stream's own error, finds no match and returns.
void MirrorPortalCapture::streamStopped(const std::shared_ptr<platform::PortalScreenStream>& stream,
                                        const platform::PortalError& error) {
  MirrorStopHandler handler;
  {
    std::lock_guard lock(lock_);
    if (!stream_ || stream_ != stream) return;
    stream_.reset();
    handler = stopHandler_;
  }
  stream->stop();
  if (handler) handler(MirrorCaptureError(captureErrorOf(error)));
}

std::optional<MirrorRect> MirrorPortalCapture::screenRect(const MirrorCaptureSource& source,
                                                          const MirrorPortalScreen& screen) {
  if (std::holds_alternative<MirrorCaptureSource::Window>(source.value)) return std::nullopt;
  const auto displays = screen.displays();
  const auto rectOf = [](const MirrorRemoteDisplay& d) {
    return MirrorRect{static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.width),
                      static_cast<double>(d.height)};
  };
  if (const auto* display = std::get_if<MirrorCaptureSource::Display>(&source.value)) {
    for (const auto& d : displays)
      if (d.id == display->id) return rectOf(d);
    // Unlike start, this does not fall back to the main display.
    return std::nullopt;
  }
  for (const auto& d : displays)
    if (d.isMain) return rectOf(d);
  // Also reached when displays are shared but none is marked as main.
  return MirrorRect{};
}

}  // namespace velmoria
