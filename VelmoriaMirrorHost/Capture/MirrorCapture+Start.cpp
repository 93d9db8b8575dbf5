/*
 * Carries out a start on the capture's queue: opens a connection, resolves the source or tile to a
 * window or display, works out the frame size and passes these to startStream. That makes a
 * stream, puts it in stream_ under lock_ and starts it. Failures reach the caller through the
 * completion, also those thrown as CaptureError. A stop can overtake the work at two points:
 * stopRequested_ catches one that came before the stream was put in place, and the comparison with
 * stream_ catches one that came while it was starting.
 */
#include <algorithm>
#include <chrono>
#include <limits>

#include "VelmoriaMirrorHost/Capture/CancellationError.h"
#include "VelmoriaMirrorHost/Capture/MirrorCapture.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSize.h"
#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureWindow.h"

namespace velmoria {

namespace {

using platform::CaptureDisplay;

// The result points into `displays`, so it is valid only while that vector lives unchanged; null
// when no display has the identifier.
const CaptureDisplay* findDisplay(const std::vector<CaptureDisplay>& displays, std::uint32_t id) {
  const auto found =
      std::find_if(displays.begin(), displays.end(), [&](const CaptureDisplay& d) { return d.id == id; });
  return found == displays.end() ? nullptr : &*found;
}

const CaptureDisplay* mainDisplay(const std::vector<CaptureDisplay>& displays) {
  const auto found =
      std::find_if(displays.begin(), displays.end(), [](const CaptureDisplay& d) { return d.isMain; });
  return found == displays.end() ? nullptr : &*found;
}

}  // namespace

void MirrorCapture::startSourceOnQueue(const Source& source, std::optional<std::int64_t> maxLongEdge,
                                       std::int64_t framesPerSecond, const Completion& done) {
  try {
    // Errors of the server (unreachable, extensions missing) pass on as they are.
    auto connection = x_->openConnection();
    if (const auto* window = std::get_if<Source::Window>(&source.value)) {
      // Windows off screen count too: their capture begins when they map.
      const auto found = platform::CaptureWindow::find(*connection, window->id);
      if (!found) {
        done(MirrorCaptureResult::failure(NoDisplay()));
        return;
      }
      // The scale is 1.0 because the sizes read from X are pixels already. Without a limit, a 1366
      // x 768 window gives 1360 x 768 frames, as each side is cut to a multiple of 16.
      const auto size = capturePixelSize(found->width, found->height, 1.0, maxLongEdge);
      // Recording no display makes displayID() empty after a window start, even when an earlier
      // start had captured a display.
      startStream(connection, platform::ScreenStreamFilter::window(window->id), size, framesPerSecond,
                  recordingDisplay(std::nullopt, done));
      return;
    }
    const auto displays = platform::readDisplays(*connection);
    const CaptureDisplay* chosen = nullptr;
    if (const auto* display = std::get_if<Source::Display>(&source.value))
      chosen = findDisplay(displays, display->id);
    // Reached with null both for the main display source and for a display that is no longer
    // there.
    if (chosen == nullptr) chosen = mainDisplay(displays);
    if (chosen == nullptr) {
      done(MirrorCaptureResult::failure(NoDisplay()));
      return;
    }
    const auto size = capturePixelSize(chosen->width, chosen->height, 1.0, maxLongEdge);
    const std::uint32_t id = chosen->id;
    startStream(connection, platform::ScreenStreamFilter::display(id), size, framesPerSecond,
                recordingDisplay(id, done));
  } catch (const platform::CaptureError& error) {
    done(MirrorCaptureResult::failure(error));
  }
}

void MirrorCapture::startTileOnQueue(const MirrorCompositeLayout::Tile& tile, std::int64_t framesPerSecond,
                                     const Completion& done) {
  // The size follows from the tile's place on the canvas, not from the display's own size.
  const MirrorPixelSize size = tilePixelSize(tile.pixels);
  try {
    auto connection = x_->openConnection();
    // No fallback: the composition must show exactly its displays.
    if (findDisplay(platform::readDisplays(*connection), tile.display) == nullptr) {
      done(MirrorCaptureResult::failure(NoDisplay()));
      return;
    }
    const std::uint32_t id = tile.display;
    startStream(connection, platform::ScreenStreamFilter::display(id), size, framesPerSecond,
                recordingDisplay(id, done));
  } catch (const platform::CaptureError& error) {
    done(MirrorCaptureResult::failure(error));
  }
}

MirrorCapture::Completion MirrorCapture::recordingDisplay(std::optional<std::uint32_t> display,
                                                          Completion done) {
  // The display is recorded before `done` runs, so a completion that asks for displayID() gets the
  // new one. A failed start leaves the earlier value. Holding `self` keeps the capture alive until
  // the start has ended.
  return [self = shared_from_this(), display, done = std::move(done)](MirrorCaptureResult result) {
    if (result) self->recordDisplay(display);
    done(std::move(result));
  };
}

void MirrorCapture::startStream(const std::shared_ptr<platform::XConnection>& connection,
                                platform::ScreenStreamFilter filter, MirrorPixelSize size,
                                std::int64_t framesPerSecond, const Completion& done) {
  // The lower bound keeps the division below from dividing by zero. A rate of 60 gives an interval
  // of 16,666,666 ns.
  const std::int64_t rate =
      std::clamp<std::int64_t>(framesPerSecond, 1, std::numeric_limits<std::int32_t>::max());
  platform::ScreenStreamConfiguration configuration;
  configuration.width = static_cast<int>(std::clamp<std::int64_t>(size.width, 0, 32767));
  configuration.height = static_cast<int>(std::clamp<std::int64_t>(size.height, 0, 32767));
  configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / rate);
  configuration.showsCursor = true;
  configuration.queueDepth = 3;

  // The handlers hold the capture weakly: it owns the stream through stream_, and a strong
  // reference back would keep both alive for good.
  std::weak_ptr<MirrorCapture> weak = weak_from_this();
  auto stream = makeStream_(
      connection, filter, configuration, queue_,
      [weak](const std::shared_ptr<MirrorCaptureStream>& stopped, const platform::CaptureError& error) {
        if (auto self = weak.lock()) self->streamStopped(stopped, error);
      });
  stream->setOutputHandler(
      [weak](const std::shared_ptr<MirrorCaptureStream>& from, platform::PixelBufferRef frame) {
        if (auto self = weak.lock()) self->accept(from, std::move(frame));
      });

  std::shared_ptr<MirrorCaptureStream> previous;
  bool cancelled = false;
  {
    // Reading the flag and putting the stream in place must be one step under the lock. A stop
    // then either set the flag earlier and is seen here, or comes later and finds the new stream
    // in stream_. From the exchange on, accept() drops frames of the previous stream.
    std::lock_guard lock(lock_);
    cancelled = stopRequested_;
    if (!cancelled) previous = std::exchange(stream_, stream);
  }
  if (cancelled) {
    // The new stream is dropped unstarted.
    done(MirrorCaptureResult::failure(CancellationError()));
    return;
  }
  // A stream replaced while it runs is stopped, not left capturing.
  if (previous) previous->stopCapture(nullptr);

  stream->startCapture(
      [self = shared_from_this(), stream, size, done](const Result<void, platform::CaptureError>& result) {
        // A stream that failed to start stays current, so that a stop addresses it.
        if (!result) {
          done(MirrorCaptureResult::failure(result.error()));
          return;
        }
        bool current;
        {
          // stream_ may have been cleared or given another stream since this one was put in place,
          // so success of the start alone does not prove that it is still wanted.
          std::lock_guard lock(self->lock_);
          current = self->stream_ == stream;
        }
        if (!current) {
          // A stop took the stream over while it was starting.
          stream->stopCapture(nullptr);
          done(MirrorCaptureResult::failure(CancellationError()));
          return;
        }
        // Stored before `done`, so a completion that reads pixelSize() gets the size of this
        // start.
        self->pixelWidth_ = size.width;
        self->pixelHeight_ = size.height;
        done(MirrorCaptureResult::success());
      });
}

}  // namespace velmoria
