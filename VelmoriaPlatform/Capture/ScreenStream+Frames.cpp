#include "VelmoriaPlatform/Capture/ScreenStream.h"

#include "VelmoriaPlatform/Capture/CaptureDisplays.h"
#include "VelmoriaPlatform/Capture/CaptureWindow.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

#include <xcb/composite.h>

#include <algorithm>

namespace velmoria::platform {

void ScreenStream::markDirty() {
  dirty_ = true;
  if (!pendingGrab_) scheduleGrab();
}

// A drawing made of several requests is reported piece by piece, and the
// pieces reported after a grab began may already be in its frame: those the
// server reported before it handled the grab's subtraction are. Marking them
// dirty would grab the same picture again and spend the frame rate on it.
void ScreenStream::damaged(const xcb_damage_notify_event_t& event) {
  if (!damageTouchesCapture(event)) return;
  if (subtracted_ && static_cast<std::int16_t>(event.sequence - *subtracted_) < 0) return;
  markDirty();
}

void ScreenStream::scheduleGrab() {
  const auto now = std::chrono::steady_clock::now();
  const auto dueAt = pacer_->nextGrab(now);
  const auto delay = std::max(std::chrono::nanoseconds::zero(),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(dueAt - now));
  pendingGrab_ = queue_->after(delay, [weak = weak_from_this(), dueAt] {
    if (auto self = weak.lock()) {
      self->pendingGrab_.reset();
      if (self->state_ == State::running) self->grab(dueAt);
    }
  });
}

void ScreenStream::grab(CapturePacer::TimePoint dueAt) {
  if (!dirty_) return;
  if (converter_->pool().inUseCount() >= static_cast<std::size_t>(std::max(configuration_.queueDepth, 1))) {
    // Receivers hold every frame they may: look again an interval later.
    pacer_->passed(dueAt);
    scheduleGrab();
    return;
  }
  const bool isWindow = filter_.kind == ScreenStreamFilter::Kind::window;
  if (isWindow && !prepareWindowPixmap()) return;  // not viewable: a MapNotify brings it back

  const auto started = std::chrono::steady_clock::now();
  xcb_connection_t* x = connection_->get();
  dirty_ = false;
  // Same connection as the grab below, so the server handles it first: a
  // change after it is reported again, a change before it is in this frame.
  subtracted_ = static_cast<std::uint16_t>(xcb_damage_subtract(x, damage_, XCB_NONE, XCB_NONE).sequence);

  xcb_drawable_t drawable = isWindow ? windowPixmap_ : connection_->root();
  std::int32_t left = areaX_;
  std::int32_t top = areaY_;
  std::int32_t right = areaX_ + static_cast<std::int32_t>(areaWidth_);
  std::int32_t bottom = areaY_ + static_cast<std::int32_t>(areaHeight_);
  if (!isWindow) {
    // A monitor may reach beyond the root window: take the part on it.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, static_cast<std::int32_t>(screenWidth_));
    bottom = std::min(bottom, static_cast<std::int32_t>(screenHeight_));
  }
  if (right <= left || bottom <= top) return;

  std::optional<CursorImage> cursor;
  if (configuration_.showsCursor) cursor = CursorImage::read(*connection_);

  std::shared_ptr<PixelBuffer> raw =
      grabber_->grab(drawable, format_, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                     static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top));
  if (!raw) {
    // The window changed size or went away under us; its events follow.
    if (isWindow) releaseWindowPixmap();
    return;
  }
  shownCursor_ = cursor;
  if (cursor) {
    const std::int32_t pictureX = isWindow ? originX_ : left;
    const std::int32_t pictureY = isWindow ? originY_ : top;
    if (cursor->overlaps(pictureX, pictureY, static_cast<std::uint32_t>(raw->width()),
                         static_cast<std::uint32_t>(raw->height()))) {
      cursor->drawInto(*raw, pictureX, pictureY);
    }
  }
  const auto grabbed = std::chrono::steady_clock::now();
  std::shared_ptr<PixelBuffer> frame = converter_->convert(*raw);
  raw.reset();
  if (!frame) return;
  const auto converted = std::chrono::steady_clock::now();
  pacer_->grabbed(dueAt, converted - started);
  frame->setCaptureInfo({started, grabbed - started, converted - grabbed, pacer_});
  if (outputHandler_) outputHandler_(shared_from_this(), std::move(frame));
}

bool ScreenStream::prepareWindowPixmap() {
  if (windowPixmap_ != XCB_NONE) return true;
  xcb_connection_t* x = connection_->get();
  const xcb_pixmap_t pixmap = xcb_generate_id(x);
  auto error = xReply(xcb_request_check(x, xcb_composite_name_window_pixmap_checked(x, filter_.id, pixmap)));
  if (error) return false;
  windowPixmap_ = pixmap;
  return true;
}

void ScreenStream::releaseWindowPixmap() {
  if (windowPixmap_ == XCB_NONE) return;
  xcb_free_pixmap(connection_->get(), windowPixmap_);
  windowPixmap_ = XCB_NONE;
}

void ScreenStream::readScreenSize() {
  xcb_connection_t* x = connection_->get();
  auto geometry = xReply(xcb_get_geometry_reply(x, xcb_get_geometry(x, connection_->root()), nullptr));
  screenWidth_ = geometry ? geometry->width : connection_->screen()->width_in_pixels;
  screenHeight_ = geometry ? geometry->height : connection_->screen()->height_in_pixels;
}

void ScreenStream::recheckDisplay() {
  readScreenSize();
  const auto displays = readDisplays(*connection_);
  const auto found = std::find_if(displays.begin(), displays.end(),
                                  [&](const CaptureDisplay& d) { return d.id == filter_.id; });
  if (found == displays.end()) {
    endBySelf(CaptureError(CaptureError::Kind::displayRemoved, "the captured display was removed"));
    return;
  }
  if (found->x != areaX_ || found->y != areaY_ || found->width != areaWidth_ ||
      found->height != areaHeight_) {
    areaX_ = originX_ = found->x;
    areaY_ = originY_ = found->y;
    areaWidth_ = found->width;
    areaHeight_ = found->height;
    markDirty();
  }
}

void ScreenStream::windowChanged() {
  const auto window = CaptureWindow::find(*connection_, filter_.id);
  if (!window) {
    endBySelf(CaptureError(CaptureError::Kind::windowGone, "the captured window was destroyed"));
    return;
  }
  // A new size or a new mapping gives the window a new pixmap.
  releaseWindowPixmap();
  areaX_ = areaY_ = static_cast<std::int32_t>(window->borderWidth);
  areaWidth_ = window->width;
  areaHeight_ = window->height;
  originX_ = window->x;
  originY_ = window->y;
  if (window->isOnScreen) markDirty();
}

void ScreenStream::pollCursor() {
  const auto cursor = CursorImage::read(*connection_);
  if (!cursor) return;
  if (shownCursor_ && shownCursor_->x == cursor->x && shownCursor_->y == cursor->y &&
      shownCursor_->serial == cursor->serial) {
    return;
  }
  const bool isWindow = filter_.kind == ScreenStreamFilter::Kind::window;
  const std::int32_t pictureX = isWindow ? originX_ : areaX_;
  const std::int32_t pictureY = isWindow ? originY_ : areaY_;
  const bool showsNow = cursor->overlaps(pictureX, pictureY, areaWidth_, areaHeight_);
  const bool showedBefore =
      shownCursor_ && shownCursor_->overlaps(pictureX, pictureY, areaWidth_, areaHeight_);
  if (showsNow || showedBefore) {
    markDirty();
  } else {
    shownCursor_ = cursor;
  }
}

bool ScreenStream::damageTouchesCapture(const xcb_damage_notify_event_t& event) const {
  if (filter_.kind == ScreenStreamFilter::Kind::window) return true;
  const std::int32_t left = event.area.x;
  const std::int32_t top = event.area.y;
  return left < areaX_ + static_cast<std::int32_t>(areaWidth_) && left + event.area.width > areaX_ &&
         top < areaY_ + static_cast<std::int32_t>(areaHeight_) && top + event.area.height > areaY_;
}

}  // namespace velmoria::platform
