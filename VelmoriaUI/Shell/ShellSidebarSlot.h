#pragma once

#include "VelmoriaUI/Shell/ShellLook.h"

#include <QWidget>

class QGraphicsOpacityEffect;

namespace velmoria::ui {

class ShellFloor;

// The column the shell's sidebar lives in: the caller's sidebar content at
// the column's full size, over a floor that shows only while the sidebar
// passes over the stage (so the stage does not show through it). The frame
// places it, slides or fades it (SlideOver), and takes it out of reach of
// clicks and assistive technologies while it is hidden.
class ShellSidebarSlot : public QWidget {
  Q_OBJECT

 public:
  ShellSidebarSlot(QWidget* sidebar, ShellLook look, QWidget* parent = nullptr);

  QWidget* sidebar() const { return sidebar_; }
  ShellFloor* floor() const { return floor_; }

  // The floor's opacity: 0 or 1.
  void setFloorOpacity(double opacity);
  // The whole column's opacity (below 1 only while it fades).
  void setOpacity(double opacity);
  double opacity() const { return opacity_; }
  // Whether clicks reach the sidebar.
  void setReachable(bool reachable);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* sidebar_;
  ShellFloor* floor_;
  QGraphicsOpacityEffect* fade_ = nullptr;
  double opacity_ = 1;
};

}  // namespace velmoria::ui
