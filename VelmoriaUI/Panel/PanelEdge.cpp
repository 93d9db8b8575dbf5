/*
 * Turns mouse gestures on a thin strip into writes of a width the caller owns, leaving the
 * arithmetic to PanelEdgeRules and PanelWidth. A press records a position, the first move of a
 * point or more records the starting widths, and later moves measure from that start, so clamping
 * in one step does not carry into the next. Release persists the width and emits dragFinished().
 * Separately, an event filter keeps the strip over a followed panel.
 */
#include "VelmoriaUI/Panel/PanelEdge.h"

#include "VelmoriaUI/Form/VelAccessibility.h"

#include <QEvent>
#include <QLocale>
#include <QMouseEvent>

#include <cmath>

namespace velmoria::ui {

PanelEdge::PanelEdge(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  installVelAccessibility();
  setAttribute(Qt::WA_NoSystemBackground);
  // Qt has one column-resize pointer for both directions.
  setCursor(Qt::SplitHCursor);
  setAccessibleName(options_.label);
  setFocusPolicy(Qt::NoFocus);
}

void PanelEdge::setRoom(double room) {
  options_.room = room;
}

double PanelEdge::shownWidth() const {
  return options_.limits.fitted(options_.width.get(), options_.room);
}

PanelEdgeRules::Pointer PanelEdge::pointer() const {
  return PanelEdgeRules::pointer(options_.limits, shownWidth(), options_.room, options_.isOpen.has_value());
}

QString PanelEdge::valueText() const {
  return QLocale().toString(std::round(shownWidth()), 'f', 0);
}

void PanelEdge::store() {
  if (options_.defaults) options_.limits.store(options_.width.get(), options_.autosave, *options_.defaults);
}

void PanelEdge::increment() {
  options_.width.set(PanelEdgeRules::increment(options_.limits, shownWidth(), options_.room));
  store();
}

void PanelEdge::decrement() {
  // Steps start from the shown width: with an ideal of 240, a kept 400 and a room of 300, the
  // panel shows 300, and a step down from 400 would change nothing visible.
  options_.width.set(PanelEdgeRules::decrement(options_.limits, shownWidth()));
  store();
}

void PanelEdge::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressedAt_ = event->globalPosition();
}

void PanelEdge::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
  // Global positions, because the strip moves with the edge it drags and local ones would shift
  // under the pointer.
  const QPointF moved = event->globalPosition() - *pressedAt_;
  // A drag begins once the pointer has moved a point.
  if (!start_ && std::hypot(moved.x(), moved.y()) < 1) return;
  if (!start_) start_ = PanelEdgeRules::DragStart{shownWidth(), options_.width.get()};
  const double translation = moved.x() * PanelEdgeRules::dragSign(options_.edge, layoutDirection());
  std::optional<bool> open;
  if (options_.isOpen) open = options_.isOpen->get();
  const PanelEdgeRules::DragStep step =
      PanelEdgeRules::dragChange(options_.limits, options_.room, *start_, translation, open);
  // Width before open state: a setter that lays the panel out on opening, as ShellFrame's does,
  // then starts from the new width.
  options_.width.set(step.width);
  if (step.isOpen && options_.isOpen) options_.isOpen->set(*step.isOpen);
}

void PanelEdge::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressedAt_.reset();
  if (!start_) return;
  // Cleared before the signal, so isDragging() is already false for its listeners.
  start_.reset();
  store();
  emit dragFinished();
}

void PanelEdge::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  options_.width.set(options_.limits.fitted(options_.limits.ideal, options_.room));
  store();
}

void PanelEdge::paintEvent(QPaintEvent*) {}

void PanelEdge::follow(QWidget* panel) {
  if (panel_) panel_->removeEventFilter(this);
  panel_ = panel;
  if (!panel_) return;
  panel_->installEventFilter(this);
  placeOver();
}

bool PanelEdge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::LayoutDirectionChange:
      case QEvent::ZOrderChange:
        placeOver();
        break;
      default:
        break;
    }
  }
  return false;
}

void PanelEdge::placeOver() {
  if (!panel_ || panel_->parentWidget() != parentWidget()) return;
  const QRect panel = panel_->geometry();
  // The trailing edge is the right one in a left-to-right layout.
  const bool right =
      (options_.edge == HorizontalEdge::trailing) == (panel_->layoutDirection() == Qt::LeftToRight);
  // QRect::right() is the last column inside, hence the + 1: a panel at 0, 240 wide, gives 239 + 1
  // - 4 = 236, four points on either side of the edge.
  const int x = right ? panel.right() + 1 - int(overhang) : panel.left() - int(overhang);
  setGeometry(x, panel.top(), int(stripWidth), panel.height());
  // isVisibleTo() asks whether the panel itself is hidden, even while the parent is not on screen
  // yet.
  setVisible(panel_->isVisibleTo(parentWidget()));
  raise();
}

PanelEdge* panelEdge(QWidget* panel, PanelEdge::Options options) {
  auto* edge = new PanelEdge(std::move(options), panel->parentWidget());
  edge->follow(panel);
  return edge;
}

}  // namespace velmoria::ui
