/*
 * Runs a capture from start to end: it prepares the X side, sorts the server's events and undoes
 * the setup again. Starts, stops and reactions to events are posted to the queue, because the
 * stream's state is guarded by nothing else. begin() works out the area, creates the damage object
 * and starts the reader thread, whose events pass through route() and come back to the queue as
 * tasks. A failed start, a stop, an end by itself and the destructor all go through teardown(),
 * which therefore has to cope with a setup that is only partly made.
 */
#include "VelmoriaPlatform/Capture/ScreenStream.h"

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureWindow.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/composite.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>

namespace velmoria::platform {

// What the reader thread needs to sort an event: nothing that changes, and
// the stream only weakly, so the reader never keeps it alive.
struct ScreenStream::Route {
  std::shared_ptr<XConnection> connection;
  ScreenStreamFilter filter;
  std::shared_ptr<DispatchQueue> queue;
  std::weak_ptr<ScreenStream> stream;
};

// The stream must be held by a shared_ptr before it starts, since startCapture() and begin() take
// references from it. The constructor is private, so make_shared could not reach it.
std::shared_ptr<ScreenStream> ScreenStream::create(std::shared_ptr<XConnection> connection,
                                                   ScreenStreamFilter filter,
                                                   ScreenStreamConfiguration configuration,
                                                   std::shared_ptr<DispatchQueue> queue,
                                                   StopHandler stopHandler) {
  return std::shared_ptr<ScreenStream>(new ScreenStream(std::move(connection), filter, configuration,
                                                        std::move(queue), std::move(stopHandler)));
}

ScreenStream::ScreenStream(std::shared_ptr<XConnection> connection, ScreenStreamFilter filter,
                           ScreenStreamConfiguration configuration, std::shared_ptr<DispatchQueue> queue,
                           StopHandler stopHandler)
    : connection_(std::move(connection)),
      filter_(filter),
      configuration_(configuration),
      queue_(std::move(queue)),
      stopHandler_(std::move(stopHandler)) {}

// No weak reference can be locked any more at this point, so tasks that route() left in the queue
// do nothing when they run.
ScreenStream::~ScreenStream() {
  teardown();
}

void ScreenStream::setOutputHandler(OutputHandler handler) {
  // The handler is captured by reference, which needs sync() to finish the block before it
  // returns; with async() the parameter could be gone by then.
  queue_->sync([&] { outputHandler_ = std::move(handler); });
}

void ScreenStream::startCapture(Completion completion) {
  queue_->async([self = shared_from_this(), completion = std::move(completion)] {
    auto result = Result<void, CaptureError>::success();
    // A stream that already runs reports success without a second begin(); an idle and a stopped
    // one both start.
    if (self->state_ != State::running) {
      try {
        self->begin();
      } catch (const CaptureError& error) {
        result = Result<void, CaptureError>::failure(error);
        // begin() can throw halfway, for instance with the window already redirected. The state is
        // not yet running then, so teardown() leaves it idle or stopped, as it was.
        self->teardown();
      }
    }
    if (completion) completion(std::move(result));
  });
}

void ScreenStream::stopCapture(Completion completion) {
  queue_->async([self = shared_from_this(), completion = std::move(completion)] {
    self->teardown();
    if (completion) completion(Result<void, CaptureError>::success());
  });
}

void ScreenStream::begin() {
  const auto& c = configuration_;
  // Checked before anything is asked of the server, so a bad size leaves nothing there to undo.
  if (!PixelBuffer::layout(PixelFormat::yuv420p, c.width, c.height)) {
    throw CaptureError(CaptureError::Kind::invalidSize, "frame size out of range");
  }
  if (connection_->hasError()) throw CaptureError(CaptureError::Kind::connectionLost, "X connection broken");
  if (!connection_->hasDamage())
    throw CaptureError(CaptureError::Kind::extensionMissing, "no Damage extension");
  // A depth below 1 counts as 1. The default of 3 gives a pool of four frames below, and 0 gives
  // two.
  const auto depth = static_cast<std::size_t>(std::max(c.queueDepth, 1));

  if (filter_.kind == ScreenStreamFilter::Kind::display) {
    beginDisplay();
  } else {
    beginWindow();
  }
  // One grab is converted before the next is made: one picture of the
  // server's suffices. Frames: those receivers may hold, and one more.
  grabber_ = std::make_unique<XImageGrabber>(connection_, 1);
  converter_ = std::make_unique<PictureConverter>(c.width, c.height, depth + 1, c.conversionThreads);
  pacer_ = std::make_shared<CapturePacer>(std::chrono::steady_clock::now(), c.minimumFrameInterval);

  xcb_connection_t* x = connection_->get();
  const xcb_drawable_t drawable =
      filter_.kind == ScreenStreamFilter::Kind::display ? connection_->root() : filter_.id;
  damage_ = xcb_generate_id(x);
  // The checked request waits for the server's verdict, so a window that vanished since its
  // look-up is noticed here and not as a stray error event later.
  auto damageError = xReply(xcb_request_check(
      x, xcb_damage_create_checked(x, damage_, drawable, XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES)));
  if (damageError) {
    // The id names nothing on the server, and clearing it keeps teardown() from destroying an
    // object that was never made.
    damage_ = XCB_NONE;
    throw CaptureError(CaptureError::Kind::noSuchWindow, "the window went away");
  }

  auto events = std::make_shared<const Route>(Route{connection_, filter_, queue_, weak_from_this()});
  // The server reports the whole drawable as damaged when the damage object
  // is made; that report is already queued (the check above was a round
  // trip) and the first frame below covers it. Other events go on as usual.
  while (xcb_generic_event_t* queued = xcb_poll_for_queued_event(x)) {
    // The mask 0x7f drops the top bit, which marks events sent by another client. The damage id is
    // compared too, so that only the new object's report is left out.
    const bool initialDamage =
        connection_->damageEvent() &&
        (queued->response_type & 0x7f) == *connection_->damageEvent() + XCB_DAMAGE_NOTIFY &&
        reinterpret_cast<xcb_damage_notify_event_t*>(queued)->damage == damage_;
    if (!initialDamage) route(*events, *queued);
    std::free(queued);
  }

  std::weak_ptr<ScreenStream> weak = weak_from_this();
  // Started only after the loop above has emptied the queue, so that loop and the reader do not
  // compete for events.
  reader_ = std::make_unique<XEventThread>(
      connection_, [events](const xcb_generic_event_t& event) { route(*events, event); },
      [weak, queue = queue_] {
        // Posted rather than handled on the spot, because endBySelf() destroys the very reader
        // that makes this call.
        queue->async([weak] {
          if (auto self = weak.lock()) {
            self->endBySelf(CaptureError(CaptureError::Kind::connectionLost, "X connection lost"));
          }
        });
      });

  // Set after the last step above that throws a CaptureError, so a failed start never counts as
  // running. capturing_ repeats it as an atomic for isCapturing(), which may be called off the
  // queue.
  state_ = State::running;
  capturing_ = true;
  // Without XFixes the stream still starts, but the pointer is not polled.
  if (c.showsCursor && connection_->hasXfixes()) {
    cursorTimer_ = queue_->makeTimer([weak] {
      if (auto self = weak.lock()) self->pollCursor();
    });
    cursorTimer_->schedule(c.minimumFrameInterval, c.minimumFrameInterval);
  }
  // Takes the place of the initial damage report dropped above; a still picture would otherwise
  // give no first frame.
  markDirty();
}

// The root window is what gets read, so area and origin are the same: a display to the right of
// one 1920 pixels wide has 1920 for both areaX_ and originX_.
void ScreenStream::beginDisplay() {
  format_ = connection_->pixelFormat(connection_->screen()->root_depth);
  const auto displays = readDisplays(*connection_);
  const auto found = std::find_if(displays.begin(), displays.end(),
                                  [&](const CaptureDisplay& d) { return d.id == filter_.id; });
  if (found == displays.end()) throw CaptureError(CaptureError::Kind::noSuchDisplay, "no such display");
  areaX_ = originX_ = found->x;
  areaY_ = originY_ = found->y;
  areaWidth_ = found->width;
  areaHeight_ = found->height;
  readScreenSize();

  xcb_connection_t* x = connection_->get();
  // Brings a ConfigureNotify when the root window changes size, which route() turns into
  // recheckDisplay(). Where randrEvent() is empty, this is the only sign of a changed display.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, connection_->root(), XCB_CW_EVENT_MASK, &mask);
  if (connection_->randrEvent()) {
    xcb_randr_select_input(x, connection_->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
}

void ScreenStream::beginWindow() {
  if (!connection_->hasComposite()) {
    throw CaptureError(CaptureError::Kind::extensionMissing, "no Composite extension");
  }
  const auto window = CaptureWindow::find(*connection_, filter_.id);
  if (!window) throw CaptureError(CaptureError::Kind::noSuchWindow, "no such window");
  format_ = connection_->pixelFormat(window->depth, window->visual);
  // The window's pixmap includes its border, so the inside starts past it: with a border of 2 the
  // area begins at (2, 2). The origin below is kept apart from this.
  areaX_ = areaY_ = static_cast<std::int32_t>(window->borderWidth);
  areaWidth_ = window->width;
  areaHeight_ = window->height;
  originX_ = window->x;
  originY_ = window->y;

  xcb_connection_t* x = connection_->get();
  // Events first, so that a change between the look-up and now is seen.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, filter_.id, XCB_CW_EVENT_MASK, &mask);
  // The window keeps a picture of its own, also where others cover it.
  xcb_composite_redirect_window(x, filter_.id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  // Noted so that teardown() takes back the redirection and the event mask only if they were
  // requested; the throws above leave it false.
  redirected_ = true;
  connection_->flush();
}

// May be called at any stage and more than once, as each resource is checked before it is released
// and then cleared. The pending grab, the timer and the reader go first, so that they cause no new
// work while the server's objects are released. On a broken connection xcb drops the requests, so
// this also serves a lost connection.
void ScreenStream::teardown() {
  if (pendingGrab_) pendingGrab_->cancel();
  pendingGrab_.reset();
  if (cursorTimer_) cursorTimer_->cancel();
  cursorTimer_.reset();
  if (reader_) reader_->stop();
  reader_.reset();
  xcb_connection_t* x = connection_->get();
  if (damage_ != XCB_NONE) xcb_damage_destroy(x, damage_);
  damage_ = XCB_NONE;
  releaseWindowPixmap();
  if (redirected_) {
    redirected_ = false;
    xcb_composite_unredirect_window(x, filter_.id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    // Event masks are kept per client, so this ends the notifications for this connection alone.
    xcb_change_window_attributes(x, filter_.id, XCB_CW_EVENT_MASK, &none);
  }
  // Nothing after this waits for a reply, so without the flush the requests could stay in xcb's
  // buffer and the window stay redirected.
  connection_->flush();
  if (state_ == State::running) state_ = State::stopped;
  capturing_ = false;
  dirty_ = false;
  shownCursor_.reset();
}

void ScreenStream::endBySelf(const CaptureError& error) {
  // Lets the stop handler run at most once per start: if the window is destroyed and the
  // connection then breaks, the second call finds the state stopped. After stopCapture() it does
  // not run at all.
  if (state_ != State::running) return;
  // Comes before the handler, which thus sees isCapturing() as false and may start the stream
  // again.
  teardown();
  if (stopHandler_) stopHandler_(shared_from_this(), error);
}

void ScreenStream::route(const Route& route, const xcb_generic_event_t& event) {
  const std::uint8_t type = event.response_type & 0x7f;
  // The state is checked when the task runs, not when it is posted, so events that were under way
  // during a stop are dropped.
  const auto post = [&route](void (ScreenStream::*method)()) {
    route.queue->async([weak = route.stream, method] {
      if (auto self = weak.lock()) {
        if (self->state_ == State::running) ((*self).*method)();
      }
    });
  };
  const auto damageEvent = route.connection->damageEvent();
  if (damageEvent && type == *damageEvent + XCB_DAMAGE_NOTIFY) {
    // Copied because the event belongs to the caller; begin() frees it as soon as route() returns.
    const auto damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    route.queue->async([weak = route.stream, damage] {
      auto self = weak.lock();
      if (self && self->state_ == State::running) self->damaged(damage);
    });
    return;
  }
  if (route.filter.kind == ScreenStreamFilter::Kind::window) {
    if (type == XCB_DESTROY_NOTIFY) {
      // Does not use post(), as endBySelf() takes an argument; it checks the state itself.
      route.queue->async([weak = route.stream] {
        if (auto self = weak.lock()) {
          self->endBySelf(CaptureError(CaptureError::Kind::windowGone, "the captured window was destroyed"));
        }
      });
    } else if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) {
      post(&ScreenStream::windowChanged);
    }
    // Without this return a moved window's ConfigureNotify would be taken below for a change of
    // the displays.
    return;
  }
  bool displaysChanged = type == XCB_CONFIGURE_NOTIFY;
  // Extension events are numbered from a base the server assigns: with a base of 89, a screen
  // change is 89 and XCB_RANDR_NOTIFY, which covers both CRTC and output changes, is 90.
  if (auto randr = route.connection->randrEvent()) {
    displaysChanged = displaysChanged || type == *randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                      type == *randr + XCB_RANDR_NOTIFY;
  }
  if (displaysChanged) post(&ScreenStream::recheckDisplay);
}

}  // namespace velmoria::platform
