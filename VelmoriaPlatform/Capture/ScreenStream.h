#pragma once

#include "VelmoriaPlatform/Capture/CaptureError.h"
#include "VelmoriaPlatform/Capture/CapturePacer.h"
#include "VelmoriaPlatform/Capture/CursorImage.h"
#include "VelmoriaPlatform/Capture/PictureConverter.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Capture/ScreenStreamConfiguration.h"
#include "VelmoriaPlatform/Capture/ScreenStreamFilter.h"
#include "VelmoriaPlatform/Capture/XConnection.h"
#include "VelmoriaPlatform/Capture/XEventThread.h"
#include "VelmoriaPlatform/Capture/XImageGrabber.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchTimer.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"
#include "VelmoriaPlatform/Support/Result.h"

#include <xcb/damage.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmoria::platform {

// A running capture of one display or window of an X server. Frames are
// grabbed (MIT-SHM GetImage) only after XDamage reported a change in what is
// captured, or the pointer moved or changed shape over it, so an unchanging
// picture produces no frames; the first frame follows the start. Each grab is
// converted on the spot into a 4:2:0 frame of the configured size, from a
// pool of the stream, and handed on with its CaptureInfo. Grabs are timed by
// the stream's CapturePacer: as soon after a change as the frame rate allows,
// and while the frames' consumer is busy, just early enough to be ready when
// it is free.
//
// All work (start, stop, grabs, frame delivery) runs on `queue`; X events are
// read on a thread of the stream. Completions and the output handler run on
// `queue`; the stop handler too, when the stream ends by itself (its display
// removed, its window destroyed, the connection lost). Releasing a running
// stream stops it. A stream may be started again after it stopped.
class ScreenStream : public std::enable_shared_from_this<ScreenStream> {
 public:
  using OutputHandler =
      std::function<void(const std::shared_ptr<ScreenStream>& stream, std::shared_ptr<PixelBuffer> frame)>;
  using StopHandler =
      std::function<void(const std::shared_ptr<ScreenStream>& stream, const CaptureError& error)>;
  using Completion = std::function<void(Result<void, CaptureError> result)>;

  // `connection`: one of the stream's own (it reads its events).
  static std::shared_ptr<ScreenStream> create(std::shared_ptr<XConnection> connection,
                                              ScreenStreamFilter filter,
                                              ScreenStreamConfiguration configuration,
                                              std::shared_ptr<DispatchQueue> queue, StopHandler stopHandler);
  ~ScreenStream();

  ScreenStream(const ScreenStream&) = delete;
  ScreenStream& operator=(const ScreenStream&) = delete;

  // Set before the start.
  void setOutputHandler(OutputHandler handler);

  // Begins capturing; `completion` receives success, or a CaptureError
  // (noSuchDisplay, noSuchWindow, extensionMissing, unsupportedFormat,
  // invalidSize, connectionLost).
  void startCapture(Completion completion);
  // Ends capturing; no frame is delivered after the completion ran. Never
  // fails; a stream that is not running completes at once.
  void stopCapture(Completion completion);

  bool isCapturing() const { return capturing_.load(); }

 private:
  enum class State { idle, running, stopped };
  struct Route;

  ScreenStream(std::shared_ptr<XConnection> connection, ScreenStreamFilter filter,
               ScreenStreamConfiguration configuration, std::shared_ptr<DispatchQueue> queue,
               StopHandler stopHandler);

  // ScreenStream.cpp: lifecycle and events.
  void begin();
  void beginDisplay();
  void beginWindow();
  void teardown();
  void endBySelf(const CaptureError& error);
  // On the reader thread, or in begin(): reads only what the route holds and
  // posts the rest to the queue.
  static void route(const Route& route, const xcb_generic_event_t& event);

  // ScreenStream+Frames.cpp: changes and grabs.
  void markDirty();
  void scheduleGrab();
  void grab(CapturePacer::TimePoint dueAt);
  bool prepareWindowPixmap();
  void releaseWindowPixmap();
  void recheckDisplay();
  void readScreenSize();
  void windowChanged();
  void pollCursor();
  bool damageTouchesCapture(const xcb_damage_notify_event_t& event) const;
  void damaged(const xcb_damage_notify_event_t& event);

  const std::shared_ptr<XConnection> connection_;
  const ScreenStreamFilter filter_;
  const ScreenStreamConfiguration configuration_;
  const std::shared_ptr<DispatchQueue> queue_;
  const StopHandler stopHandler_;
  OutputHandler outputHandler_;
  std::atomic<bool> capturing_{false};

  // Owned by `queue_`.
  State state_ = State::idle;
  std::unique_ptr<XEventThread> reader_;
  xcb_damage_damage_t damage_ = XCB_NONE;
  PixelFormat format_ = PixelFormat::bgrx;
  std::unique_ptr<XImageGrabber> grabber_;
  std::unique_ptr<PictureConverter> converter_;
  std::shared_ptr<CapturePacer> pacer_;
  std::shared_ptr<DispatchTimer> cursorTimer_;
  std::shared_ptr<DispatchWorkItem> pendingGrab_;
  bool dirty_ = false;
  // The sequence number (its low 16 bits, as events carry it) of the last
  // grab's damage subtraction: damage the server reported before handling
  // it is in that grab's frame.
  std::optional<std::uint16_t> subtracted_;
  // The area captured: a display's rectangle on the root window, or a
  // window's inside in its pixmap (`origin*` then its place on the root).
  std::int32_t areaX_ = 0;
  std::int32_t areaY_ = 0;
  std::uint32_t areaWidth_ = 0;
  std::uint32_t areaHeight_ = 0;
  std::int32_t originX_ = 0;
  std::int32_t originY_ = 0;
  // The root window's size, which RandR may change.
  std::uint32_t screenWidth_ = 0;
  std::uint32_t screenHeight_ = 0;
  xcb_pixmap_t windowPixmap_ = XCB_NONE;
  bool redirected_ = false;
  // The pointer as last drawn (or found outside), to notice moves.
  std::optional<CursorImage> shownCursor_;
};

}  // namespace velmoria::platform
