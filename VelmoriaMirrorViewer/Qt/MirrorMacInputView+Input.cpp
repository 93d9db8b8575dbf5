/*
 * Turns Qt key, mouse and wheel events over the view into input for the controller behind target_.
 * Keys become wire codes, pass through keyboard_ for their modifier flags, and go out as strokes
 * when the held-key set accepts the change. Pointer positions become fractions of the picture,
 * with the last one kept in lastPoint_. Pressed buttons are remembered so that a release pairs
 * with its press. The view's own role_ gates what is captured, and the controller's role is asked
 * again before anything is sent.
 */
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaMirror/Keys/MirrorMacKeyInput.h"
#include "VelmoriaMirrorViewer/Qt/MirrorContentGeometry.h"
#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/MirrorX11KeyCode.h"

namespace velmoria {

namespace {

// Buttons without a counterpart give none; the mouse handlers still accept their events but send
// nothing.
std::optional<MirrorMouseButton> mirrorButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return MirrorMouseButton::left;
    case Qt::RightButton:
      return MirrorMouseButton::right;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Shared by the shortcut, key and Tab handling so that they agree. It also guarantees the non-null
// target_ that handleKeyEvent uses unchecked.
bool MirrorMacInputView::takesKeys() const {
  return isActiveWindow() && hasFocus() && role_ == MirrorDisplayRole::control && target_ &&
         target_->exists();
}

bool MirrorMacInputView::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Accepting it keeps the key from the window's shortcuts and menus;
      // the key press then comes to the view.
      if (takesKeys()) {
        event->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Before QWidget::event, which would move the focus on Tab.
      if (takesKeys()) {
        handleKeyEvent(static_cast<QKeyEvent*>(event));
        event->accept();
        return true;
      }
      // Keys the view does not take go nowhere else either.
      event->accept();
      // Tab and Backtab alone go on to QWidget::event, so the focus can still move through the
      // window while the view takes no keys.
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Tab &&
          static_cast<QKeyEvent*>(event)->key() != Qt::Key_Backtab)
        return true;
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool MirrorMacInputView::focusNextPrevChild(bool next) {
  if (takesKeys()) return false;
  return QWidget::focusNextPrevChild(next);
}

void MirrorMacInputView::handleKeyEvent(QKeyEvent* event) {
  // The X server's auto-repeat (a release and a press for every repeat) is
  // dropped: the host repeats held keys itself.
  if (event->isAutoRepeat()) return;
  const auto code = MirrorX11KeyCode::macKeyCode(event->nativeScanCode());
  if (!code) return;
  const bool down = event->type() == QEvent::KeyPress;
  // Runs ahead of the role checks below, so the local modifier state follows the key even when no
  // stroke is sent.
  const auto local = keyboard_.take(*code, down, event->nativeModifiers());
  const auto strokes = MirrorMacKeyInput::strokes(local.kind, local.code, false, local.flags,
                                                  target_->heldModifierCodes(), target_->macCapsLock());
  for (const auto& stroke : strokes) {
    // Asked for each stroke before the held-key set is touched, so a stroke that is not sent
    // changes nothing there.
    if (!target_->inControl()) continue;
    if (stroke.down) {
      if (!target_->insertHeldKey(stroke.code)) continue;
      // Flipped on the down stroke alone, so one press and release of Caps Lock changes the state
      // once.
      if (stroke.code == MirrorKeyMap::capsLock) target_->setMacCapsLock(!target_->macCapsLock());
      target_->sendKey(stroke.code, true);
    } else {
      if (!target_->removeHeldKey(stroke.code)) continue;
      target_->sendKey(stroke.code, false);
    }
  }
}

QPointF MirrorMacInputView::normalizedPoint(const QPointF& local) {
  lastPoint_ = MirrorContentGeometry::normalizedPoint(local, contentRect(), lastPoint_);
  return lastPoint_;
}

void MirrorMacInputView::sendPointer(const QPointF& local) {
  if (role_ != MirrorDisplayRole::control) return;
  const QPointF point = normalizedPoint(local);
  if (target_ && target_->inControl()) transmit(MirrorInputEvent::pointer(point.x(), point.y()));
}

// The button is recorded before the controller's role is asked, so its release is still matched
// when the press was not sent. A repeated press of a recorded button is dropped.
void MirrorMacInputView::pressButton(MirrorMouseButton button, const QPointF& local) {
  if (role_ != MirrorDisplayRole::control) return;
  if (buttons_.contains(button)) return;
  const QPointF point = normalizedPoint(local);
  buttons_.insert(button);
  if (target_ && target_->inControl()) transmit(MirrorInputEvent::button(button, true, point.x(), point.y()));
}

// role_ is not tested here: a button pressed in control must leave the set even if the role
// changed before it came up.
void MirrorMacInputView::releaseButton(MirrorMouseButton button, const QPointF& local) {
  // No release without a press through this view.
  if (buttons_.erase(button) == 0) return;
  const QPointF point = normalizedPoint(local);
  if (target_ && target_->inControl())
    transmit(MirrorInputEvent::button(button, false, point.x(), point.y()));
  // A click uses up the one-shot modifiers.
  if (target_ && target_->exists()) target_->releaseLatch();
}

void MirrorMacInputView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const auto button = mirrorButton(event->button());
  if (!button) return;
  // A right click on an inactive window is dropped before it can take the focus; a left click goes
  // on.
  if (*button == MirrorMouseButton::right && !isActiveWindow()) return;
  setFocus(Qt::MouseFocusReason);
  pressButton(*button, event->position());
}

void MirrorMacInputView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (const auto button = mirrorButton(event->button())) releaseButton(*button, event->position());
}

void MirrorMacInputView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  updateCursor();
  // Plain moves count only while the window is active; drags always.
  if (event->buttons() == Qt::NoButton && !isActiveWindow()) return;
  sendPointer(event->position());
}

void MirrorMacInputView::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (role_ != MirrorDisplayRole::control || !isActiveWindow()) return;
  const QRectF content = contentRect();
  if (!(content.width() > 0) || !(content.height() > 0)) return;

  // Pixel deltas where the device gives them, else wheel lines.
  const bool precise = !event->pixelDelta().isNull();
  // Qt reports 120 angle units for one wheel notch, so a delta of 60 becomes half a lineStep.
  // Dividing by the picture's size below turns either kind of delta into a fraction of the
  // picture.
  const QPointF delta =
      precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0 * lineStep;
  const double dx = delta.x() / content.width();
  const double dy = delta.y() / content.height();

  using Phase = MirrorScrollGesture::Phase;
  using Momentum = MirrorScrollGesture::Momentum;
  Phase phase = Phase::none;
  Momentum momentum = Momentum::none;
  switch (event->phase()) {
    case Qt::ScrollBegin:
      phase = Phase::began;
      break;
    case Qt::ScrollUpdate:
      phase = Phase::changed;
      break;
    case Qt::ScrollMomentum:
      // Qt has a single phase for the inertial tail, so its first event is told as began and the
      // later ones as changed.
      momentum = gesture_.momentum() ? Momentum::changed : Momentum::began;
      break;
    case Qt::ScrollEnd:
      // Qt ends the inertial tail with the same phase as the gesture.
      if (gesture_.momentum()) {
        momentum = Momentum::ended;
      } else {
        phase = Phase::ended;
      }
      break;
    case Qt::NoScrollPhase:
      break;
  }
  // A plain wheel arrives with both phases none; the gesture decides what phase to send, if any,
  // and whether a timer must end the scroll.
  const auto decision = gesture_.take(phase, momentum);
  if (decision.phase && target_ && target_->inControl())
    transmit(MirrorInputEvent::scroll(dx, dy, *decision.phase));
  if (decision.scheduleWheelEnd) scheduleWheelEnd(gesture_.generation());
}

void MirrorMacInputView::scheduleWheelEnd(std::int64_t generation) {
  // The timer may outlive the view, and QPointer then turns null. The captured generation makes a
  // timer that is no longer current do nothing, so it cannot end a later scroll.
  wheelEndTimer_(wheelEndDelay, [view = QPointer<MirrorMacInputView>(this), generation] {
    if (view && view->gesture_.wheelEndIsCurrent(generation)) view->endScrolling();
  });
}

}  // namespace velmoria
