#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "VelmoriaMirrorViewer/Qt/MirrorContentGeometry.h"
#include "VelmoriaMirrorViewer/Qt/MirrorDisplayInputTarget.h"
#include "VelmoriaMirrorViewer/Qt/MirrorQtPresentationSink.h"

namespace velmoria {

std::shared_ptr<MirrorMacInputView> MirrorMacInputView::create() {
  return std::shared_ptr<MirrorMacInputView>(new MirrorMacInputView);
}

MirrorMacInputView::MirrorMacInputView() {
  // The picture and the black around it cover every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Remote screen"));
  wheelEndTimer_ = [this](std::chrono::milliseconds delay, std::function<void()> task) {
    // The view is the timer's context: the task is dropped when it goes.
    QTimer::singleShot(delay, this, std::move(task));
  };
}

MirrorMacInputView::~MirrorMacInputView() {
  if (hosted_) hosted_->setPictureWaiting({});
}

void MirrorMacInputView::setDisplay(std::weak_ptr<MirrorDisplay> display) {
  target_ = std::make_shared<MirrorDisplayInputTarget>(std::move(display));
}

std::shared_ptr<MirrorPresentationSink> MirrorMacInputView::makeLayer() {
  auto layer = MirrorQtPresentationSink::create();
  // A layer not hosted yet is prepared behind the one on screen (a display
  // switch keeps the old picture up until the new one can be shown): its
  // pictures are taken in as they come, so that it gets ready without being
  // painted. Hosting it hands its reports to the view instead.
  layer->setPictureWaiting([weak = std::weak_ptr<MirrorQtPresentationSink>(layer)] {
    if (const auto prepared = weak.lock()) prepared->takeIn();
  });
  return layer;
}

void MirrorMacInputView::host(std::shared_ptr<MirrorPresentationSink> layer) {
  auto sink = std::dynamic_pointer_cast<MirrorQtPresentationSink>(layer);
  if (sink == hosted_) return;
  if (hosted_) hosted_->setPictureWaiting({});
  hosted_ = std::move(sink);
  if (hosted_) {
    hosted_->setPictureWaiting([view = QPointer<MirrorMacInputView>(this)] {
      if (view) view->pictureWaiting();
    });
  }
  update();
}

void MirrorMacInputView::setRole(MirrorDisplayRole role) {
  const MirrorDisplayRole old = role_;
  role_ = role;
  if (role == old) return;
  updateCursor();
  // The keys are taken only while the view has the focus.
  if (role == MirrorDisplayRole::control && isVisible()) setFocus(Qt::OtherFocusReason);
}

void MirrorMacInputView::setContentSize(MirrorContentSize size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  updateCursor();
}

QRectF MirrorMacInputView::contentRect() const {
  return MirrorContentGeometry::contentRect(QRectF(rect()), QSizeF(contentSize_.width, contentSize_.height));
}

void MirrorMacInputView::releaseButtons() {
  // std::set keeps them in ascending order: left before right.
  for (const MirrorMouseButton button : buttons_) {
    if (target_ && target_->inControl())
      transmit(MirrorInputEvent::button(button, false, lastPoint_.x(), lastPoint_.y()));
  }
  buttons_.clear();
}

void MirrorMacInputView::endScrolling() {
  const auto ends = gesture_.end();
  if (ends.ended && target_ && target_->inControl())
    transmit(MirrorInputEvent::scroll(0, 0, MirrorScrollPhase::ended));
  if (ends.momentumEnded && target_ && target_->inControl())
    transmit(MirrorInputEvent::scroll(0, 0, MirrorScrollPhase::momentumEnded));
}

void MirrorMacInputView::transmit(const MirrorInputEvent& event) {
  if (target_) target_->transmit(event);
}

void MirrorMacInputView::windowResignedKey() {
  releaseButtons();
  keyboard_.forgetHeld();
  if (target_ && target_->exists()) {
    target_->releaseHeldKeys();
    target_->releaseLatch();
  }
}

void MirrorMacInputView::updateCursor() {
  // Over the picture the host draws its own pointer while in control.
  const bool overPicture = contentRect().contains(QPointF(mapFromGlobal(QCursor::pos())));
  if (role_ == MirrorDisplayRole::control && overPicture) {
    setCursor(Qt::BlankCursor);
  } else {
    unsetCursor();
  }
}

void MirrorMacInputView::pictureWaiting() {
  // Covered by widgets of the window above it (a status shown over the
  // picture), or in a window that is minimised, unmapped or on another
  // workspace, the view is not painted; the picture is taken in all the
  // same, so that it counts as shown and what covers it can make way.
  if (hosted_ && isVisible() && (visibleRegion().isEmpty() || !windowExposed())) hosted_->takeIn();
  update();
}

bool MirrorMacInputView::windowExposed() const {
  const QWindow* handle = window()->windowHandle();
  return handle != nullptr && handle->isExposed();
}

void MirrorMacInputView::watchWindow() {
  QWindow* handle = window()->windowHandle();
  if (handle == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = handle;
  if (handle) handle->installEventFilter(this);
}

bool MirrorMacInputView::eventFilter(QObject* watched, QEvent* event) {
  // A paint asked for just before the window went off screen never comes,
  // and until the waiting picture is taken in no newer one is reported.
  if (watched == watchedWindow_ && event->type() == QEvent::Expose && !watchedWindow_->isExposed() &&
      hosted_ && isVisible()) {
    hosted_->takeIn();
  }
  return QWidget::eventFilter(watched, event);
}

void MirrorMacInputView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF bounds(rect());
  QRectF picture;
  if (hosted_) {
    const QSize size = hosted_->pictureSize();
    picture = MirrorContentGeometry::contentRect(bounds, QSizeF(size));
    if (size.isEmpty() || !hosted_->paint(painter, picture)) picture = QRectF();
  }
  // Black around the picture (all of it when there is none).
  if (picture.isEmpty()) {
    painter.fillRect(bounds, Qt::black);
    return;
  }
  painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), picture.top() - bounds.top()),
                   Qt::black);
  painter.fillRect(
      QRectF(bounds.left(), picture.bottom(), bounds.width(), bounds.bottom() - picture.bottom()), Qt::black);
  painter.fillRect(QRectF(bounds.left(), picture.top(), picture.left() - bounds.left(), picture.height()),
                   Qt::black);
  painter.fillRect(QRectF(picture.right(), picture.top(), bounds.right() - picture.right(), picture.height()),
                   Qt::black);
}

void MirrorMacInputView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown again after moving to another display view, perhaps in another
  // window.
  watchWindow();
  setFocus(Qt::OtherFocusReason);
}

void MirrorMacInputView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateCursor();
}

void MirrorMacInputView::focusOutEvent(QFocusEvent* event) {
  // A window that stops being active is handled once, in changeEvent.
  if (event->reason() != Qt::ActiveWindowFocusReason) windowResignedKey();
  QWidget::focusOutEvent(event);
}

void MirrorMacInputView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) windowResignedKey();
}

}  // namespace velmoria
