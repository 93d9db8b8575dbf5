/*
 * Stacks the sidebar over a floor, both at the slot's full size, and lets the frame fade or block
 * the pair as one. A null sidebar is allowed and leaves just the floor.
 */
#include "VelmoriaUI/Shell/ShellSidebarSlot.h"

#include "VelmoriaUI/Shell/ShellFloor.h"

#include <QGraphicsOpacityEffect>

namespace velmoria::ui {

ShellSidebarSlot::ShellSidebarSlot(QWidget* sidebar, ShellLook look, QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), floor_(new ShellFloor(look, this)) {
  floor_->hide();
  if (sidebar_) sidebar_->setParent(this);
}

void ShellSidebarSlot::setFloorOpacity(double opacity) {
  floor_->setVisible(opacity > 0);
}

void ShellSidebarSlot::setOpacity(double opacity) {
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  if (opacity >= 1) {
    // Drawing through an effect costs a layer; only a fade needs it.
    setGraphicsEffect(nullptr);
    // setGraphicsEffect(nullptr) has deleted the effect, so the pointer must go too; the next fade
    // then makes a new one.
    fade_ = nullptr;
    return;
  }
  if (!fade_) {
    fade_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade_);
  }
  fade_->setOpacity(opacity);
}

void ShellSidebarSlot::setReachable(bool reachable) {
  // Holds for the sidebar inside the slot as well.
  setAttribute(Qt::WA_TransparentForMouseEvents, !reachable);
}

void ShellSidebarSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  floor_->setGeometry(rect());
  if (sidebar_) sidebar_->setGeometry(rect());
}

}  // namespace velmoria::ui
