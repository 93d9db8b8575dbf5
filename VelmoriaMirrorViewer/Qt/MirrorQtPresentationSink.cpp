#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"

#include <QCoreApplication>
#include <QPainter>

#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria {

std::shared_ptr<MirrorQtPresentationSink> MirrorQtPresentationSink::create(int convertThreads) {
  return std::shared_ptr<MirrorQtPresentationSink>(new MirrorQtPresentationSink(convertThreads));
}

MirrorQtPresentationSink::MirrorQtPresentationSink(int convertThreads) : converter_(convertThreads) {}

MirrorPresentationSink::Enqueued MirrorQtPresentationSink::enqueueImmediately(
    const platform::DecodedPicture& picture) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    // Replacing the one before drops it unpainted: the screen only ever
    // wants the newest.
    waitingPicture_ = picture;
    newestSize_ = QSize(picture.width, picture.height);
    post = !notifyPosted_;
    notifyPosted_ = true;
  }
  if (post) notifyMainThread();
  return Enqueued::accepted;
}

void MirrorQtPresentationSink::flush() {
  std::lock_guard lock(mutex_);
  waitingPicture_.reset();
  ++epoch_;
  readiness_.flushed();
}

QSize MirrorQtPresentationSink::pictureSize() const {
  std::lock_guard lock(mutex_);
  return newestSize_;
}

void MirrorQtPresentationSink::notifyMainThread() {
  auto* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(
      application,
      [weak = weak_from_this()] {
        const auto sink = weak.lock();
        if (sink && sink->waiting_) sink->waiting_();
      },
      Qt::QueuedConnection);
}

bool MirrorQtPresentationSink::takeIn() {
  std::optional<platform::DecodedPicture> picture;
  std::uint64_t takenIn = 0;
  {
    std::lock_guard lock(mutex_);
    picture.swap(waitingPicture_);
    takenIn = epoch_;
    // The next picture asks for a paint again. Until then no further
    // reports are posted, so a fast sender cannot crowd out the paints
    // (which Qt posts at a low priority).
    notifyPosted_ = false;
  }
  if (picture) {
    if (image_.width() != picture->width || image_.height() != picture->height) {
      // Opaque BGRA in memory: 0xffRRGGBB words on this little-endian host.
      // The image is a view of our own buffer, whose rows hold the
      // converter's whole blocks and which has its room behind the last row.
      const int stride = MirrorSliceConverter::rowStride(picture->width);
      image_ = QImage();
      pixels_.assign(static_cast<std::size_t>(stride) * picture->height + MirrorSliceConverter::rowSlack, 0);
      image_ = QImage(pixels_.data(), picture->width, picture->height, stride, QImage::Format_RGB32);
    }
    try {
      converter_.convert(*picture, pixels_.data(), static_cast<int>(image_.bytesPerLine()));
    } catch (const platform::VideoError& error) {
      log_.warning(std::string("a picture could not be converted for the screen: ") + error.what());
      picture.reset();
    }
  }
  if (picture) {
    ++painted_;
    std::lock_guard lock(mutex_);
    if (takenIn == epoch_) readiness_.pictureShown();
  }
  return !image_.isNull();
}

bool MirrorQtPresentationSink::paint(QPainter& painter, const QRectF& target) {
  if (!takeIn()) return false;

  const QRectF source(0, 0, image_.width(), image_.height());
  if (target.size() == source.size()) {
    painter.drawImage(target.topLeft(), image_);
  } else {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image_, source);
  }
  return true;
}

}  // namespace velmoria
