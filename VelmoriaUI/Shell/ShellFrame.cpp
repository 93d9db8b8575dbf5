/*
 * Owns the open state, the running openness and the sidebar width, and lays out its pieces from
 * them in place(). The button, a drag or a caller goes through setSidebarOpen(), which starts an
 * animation; its values update openness_ and call place(), and its end calls settle(). Width
 * changes reach place() through the width's observer. place() only reads that state, so it can be
 * repeated at any time once the pieces exist.
 */
#include "VelmoriaUI/Shell/ShellFrame.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Environment/VelTint.h"
#include "VelmoriaUI/Paint/PixelSnap.h"
#include "VelmoriaUI/Panel/PanelEdge.h"
#include "VelmoriaUI/Shell/ShellFloor.h"
#include "VelmoriaUI/Shell/ShellLayout.h"
#include "VelmoriaUI/Shell/ShellSidebarButton.h"
#include "VelmoriaUI/Shell/ShellSidebarSlot.h"
#include "VelmoriaUI/Shell/ShellStage.h"
#include "VelmoriaUI/Shell/ShellTitleBar.h"
#include "VelmoriaUI/Shell/SlideOver.h"
#include "VelmoriaUI/Words/UITexts.h"

#include <QEvent>
#include <QVariantAnimation>

#include <cmath>

namespace velmoria::ui {

namespace {}  // namespace

ShellFrame::ShellFrame(platform::Defaults& defaults, Parts parts, std::optional<bool> sidebarOpen,
                       QWidget* parent)
    : QWidget(parent),
      look_(ShellLook::standard()),
      defaults_(defaults),
      hasBinding_(sidebarOpen.has_value()),
      open_(sidebarOpen.value_or(true)),
      openness_(open_ ? 1 : 0),
      sidebarWidth_(defaults),
      floor_(new ShellFloor(look_, this)),
      stage_(new ShellStage(parts.stage, look_, this)),
      slot_(new ShellSidebarSlot(parts.sidebar, look_, this)),
      motion_(new QVariantAnimation(this)) {
  velTint(this, Vel::Palette::ink);

  PanelEdge::Options edge;
  edge.width = {[this] { return sidebarWidth_.kept(); },
                [this](double width) { sidebarWidth_.setKept(width); }};
  edge.limits = Vel::Layout::sidebar;
  edge.edge = HorizontalEdge::trailing;
  edge.room = sidebarWidth_.room();
  if (hasBinding_)
    edge.isOpen = VelBinding<bool>{[this] { return open_; }, [this](bool open) { setSidebarOpen(open); }};
  edge.autosave = ShellSidebarWidth::autosave;
  edge.defaults = &defaults_;
  edge.label = uiTexts().text("shellSidebarWidth");
  edge_ = new PanelEdge(std::move(edge), this);

  if (hasBinding_)
    button_ =
        new ShellSidebarButton({[this] { return open_; }, [this](bool open) { setSidebarOpen(open); }}, this);
  if (parts.titleBar) titleBar_ = new ShellTitleBar(parts.titleBar, this);

  // Set after edge_ is made, since the observer uses it.
  sidebarWidth_.setObserver([this] {
    edge_->setRoom(sidebarWidth_.room());
    place();
  });
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    openness_ = value.toDouble();
    place();
  });
  connect(motion_, &QVariantAnimation::finished, this, [this] { settle(); });
  // Completes settle(): a slide that ended during the drag left the edge visible, so it is hidden
  // here once the drag ends with the sidebar closed. If the slide is still running, settle() does
  // it.
  connect(edge_, &PanelEdge::dragFinished, this, [this] {
    if (!open_ && !isSidebarMoving()) edge_->hide();
  });
  // Starting closed plays no motion, so settle() does not run and the hiding is done here.
  if (!open_) {
    slot_->hide();
    edge_->hide();
  }
  place();
}

ShellFrame::~ShellFrame() {
  // The motion is a child and outlives this destructor's body, so it is stopped and the observer
  // cleared before a late callback can reach place() on a frame half torn down.
  motion_->stop();
  sidebarWidth_.setObserver(nullptr);
}

bool ShellFrame::isSidebarMoving() const {
  return motion_->state() == QAbstractAnimation::Running;
}

void ShellFrame::setSidebarOpen(bool open) {
  // Equal values stop here, so the signal reports real changes only and a running slide is not
  // restarted.
  if (!hasBinding_ || open_ == open) return;
  open_ = open;
  if (button_) button_->refresh();
  const SlideOver slide{HorizontalEdge::leading, sidebarWidth_.shown(), VelEnvironment::reduceMotion(this)};
  const VelAnimation animation = slide.animation();
  motion_->stop();
  // Starts where the last motion stopped: a closing slide caught at 0.4 opens from 0.4 to 1
  // without a jump.
  motion_->setStartValue(openness_);
  motion_->setEndValue(open ? 1.0 : 0.0);
  motion_->setDuration(animation.milliseconds());
  motion_->setEasingCurve(animation.easingCurve());
  // On closing, both stay visible until settle(), so the slide can be seen.
  if (open) {
    slot_->show();
    edge_->show();
  }
  place();
  motion_->start();
  emit sidebarOpenChanged(open);
}

void ShellFrame::settle() {
  if (!open_) {
    // Hidden: out of reach of clicks, the keyboard and assistive
    // technologies. A drag that closed the sidebar keeps its edge until it
    // ends: dragging back out opens the sidebar again.
    slot_->hide();
    if (!edge_->isDragging()) edge_->hide();
  }
  place();
  emit sidebarSettled();
}

void ShellFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sidebarWidth_.setRoom(ShellLayout::room(width()));
  sidebarWidth_.update();
  // The edge fits drags with its own copy of the room, which has to match.
  edge_->setRoom(sidebarWidth_.room());
  // Needed even when the room is unchanged: it depends on the width alone, and a change of height
  // still resizes the floor.
  place();
}

bool ShellFrame::event(QEvent* event) {
  if (event->type() == QEvent::LayoutDirectionChange) place();
  return QWidget::event(event);
}

void ShellFrame::place() {
  ShellLayout::Input in;
  in.frame = size();
  in.hasBinding = hasBinding_;
  in.open = open_;
  in.openness = openness_;
  in.reduceMotion = VelEnvironment::reduceMotion(this);
  in.sidebarWidth = sidebarWidth_.shown();
  in.hasTitleBar = titleBar_ != nullptr;
  in.direction = layoutDirection();
  const ShellLayout::Output out = ShellLayout::layout(in);

  // The pieces were made back to front: floor, stage, sidebar, its edge,
  // the button, the title bar.
  floor_->setGeometry(rect());
  stage_->setGeometry(snappedToPixels(out.stage));
  slot_->setGeometry(snappedToPixels(out.sidebar));
  slot_->setOpacity(out.sidebarOpacity);
  slot_->setFloorOpacity(out.sidebarFloor);
  slot_->setReachable(out.sidebarShown);
  edge_->setGeometry(snappedToPixels(out.edge));
  // With the sidebar not shown the strip lets clicks through, except during a drag, which can
  // still open the sidebar again.
  edge_->setAttribute(Qt::WA_TransparentForMouseEvents, !out.sidebarShown && !edge_->isDragging());
  if (button_ && out.button) button_->setGeometry(snappedToPixels(*out.button));
  if (titleBar_ && out.titleBar) titleBar_->setGeometry(snappedToPixels(*out.titleBar));
}

}  // namespace velmoria::ui
