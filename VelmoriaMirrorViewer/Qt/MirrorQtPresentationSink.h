#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"
#include "VelmoriaMirrorViewer/Qt/MirrorSliceConverter.h"
#include "VelmoriaPlatform/Support/Log.h"

class QPainter;

namespace velmoria {

// The picture of a viewer window: decoded pictures handed over on the
// session's queue wait in a single slot, where a newer one replaces an older
// one that was not painted yet (never a queue), and are converted to RGB
// into one reused image only when they are painted, on the main thread.
// Ready once a picture has been painted; a flush keeps the last picture on
// screen but is not ready again until a newer one is painted.
//
// Created and painted on the main thread (Qt's GUI thread); handed pictures
// and flushed on any thread.
class MirrorQtPresentationSink final : public MirrorPresentationSink,
                                       public std::enable_shared_from_this<MirrorQtPresentationSink> {
 public:
  // Told on the main thread that a newer picture waits to be painted (the
  // view schedules a repaint). Reports are coalesced: after one, the next
  // comes only for a picture handed over after the following paint.
  using PictureWaiting = std::function<void()>;

  static std::shared_ptr<MirrorQtPresentationSink> create(int convertThreads = 0);

  Enqueued enqueueImmediately(const platform::DecodedPicture& picture) override;
  void flush() override;
  MirrorPresentationReadiness& readiness() override { return readiness_; }

  // Main thread only.
  void setPictureWaiting(PictureWaiting waiting) { waiting_ = std::move(waiting); }
  // The size of the newest picture handed over (empty before the first).
  QSize pictureSize() const;
  // Converts the waiting picture, if any, and draws the newest converted one
  // into `target`; untouched when there is none yet. True when a picture was
  // drawn.
  bool paint(QPainter& painter, const QRectF& target);
  // Converts the waiting picture, if any, without drawing it, for a view
  // that is shown but covered by other widgets or in a window that is off
  // screen (minimised, unmapped): Qt does not paint it then, and the
  // picture counts as shown. True when there is a converted picture.
  bool takeIn();
  // Pictures converted and painted so far.
  std::uint64_t paintedPictures() const { return painted_; }

 private:
  explicit MirrorQtPresentationSink(int convertThreads);
  void notifyMainThread();

  mutable std::mutex mutex_;
  std::optional<platform::DecodedPicture> waitingPicture_;
  QSize newestSize_;
  bool notifyPosted_ = false;
  // Advanced by every flush: a picture taken before a flush and painted
  // after it does not make the sink ready.
  std::uint64_t epoch_ = 0;

  // Main thread only.
  MirrorSliceConverter converter_;
  std::vector<std::uint8_t> pixels_;
  QImage image_;  // over pixels_
  PictureWaiting waiting_;
  std::uint64_t painted_ = 0;

  MirrorPresentationReadiness readiness_;
  platform::Logger log_{"viewer.picture"};
};

}  // namespace velmoria
