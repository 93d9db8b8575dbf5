#pragma once

#include "VelmoriaUI/Shell/ShellLook.h"
#include "VelmoriaUI/Shell/ShellSidebarWidth.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace velmoria::platform {
class Defaults;
}

namespace velmoria::ui {

class PanelEdge;
class ShellFloor;
class ShellSidebarButton;
class ShellSidebarSlot;
class ShellStage;
class ShellTitleBar;

// A whole window layout: the floor, a resizable sidebar at the leading
// side, the stage (the main content) as a rounded card inset from the
// window's edges, and at the top a sidebar button and an optional title-bar
// row.
//
// The sidebar is always shown unless the frame is made with an open state;
// then it has a button (and a menu command, ShellCommands) that hides and
// shows it. Hiding slides the sidebar out with the stage following it, or,
// when the user asks for reduced motion, fades it out over the stage, which
// takes its full width at once. Its width is the user's (dragged at its
// edge, persisted in `defaults` as "Velmoria.panelWidth.sidebar"), but the
// room the window leaves pulls a wide sidebar back so the stage stays at
// least 516 wide. The stage's content sees velScale 0.86.
//
// The open state belongs to the caller: setSidebarOpen() sets it, and
// sidebarOpenChanged() reports every change, whoever made it (the button,
// the menu command, a drag that closes the sidebar). Main thread only;
// `defaults` must outlive the frame.
class ShellFrame : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    QWidget* sidebar = nullptr;
    QWidget* stage = nullptr;
    // Absent: no title-bar row.
    QWidget* titleBar = nullptr;
  };

  // `sidebarOpen` absent: the sidebar cannot be hidden.
  ShellFrame(platform::Defaults& defaults, Parts parts, std::optional<bool> sidebarOpen = std::nullopt,
             QWidget* parent = nullptr);
  ~ShellFrame() override;

  const ShellLook& look() const { return look_; }
  // Whether the caller owns an open state (the sidebar can be hidden).
  bool hasSidebarBinding() const { return hasBinding_; }
  bool isSidebarOpen() const { return open_; }
  // Ignored without an open state.
  void setSidebarOpen(bool open);
  // Whether the sidebar is still moving after a change of the open state.
  bool isSidebarMoving() const;

  ShellSidebarWidth& sidebarWidth() { return sidebarWidth_; }
  ShellStage* stage() const { return stage_; }
  ShellSidebarSlot* sidebarSlot() const { return slot_; }
  PanelEdge* sidebarEdge() const { return edge_; }
  // Null without an open state.
  ShellSidebarButton* sidebarButton() const { return button_; }
  // Null without a title-bar row.
  ShellTitleBar* titleBar() const { return titleBar_; }
  ShellFloor* floor() const { return floor_; }

  QSize sizeHint() const override { return QSize(1000, 640); }

 signals:
  void sidebarOpenChanged(bool open);
  // The sidebar has come to rest after a change of the open state.
  void sidebarSettled();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void place();
  void settle();

  ShellLook look_;
  platform::Defaults& defaults_;
  bool hasBinding_;
  bool open_;
  // 0 closed … 1 open, as the motion plays.
  double openness_;
  ShellSidebarWidth sidebarWidth_;
  ShellFloor* floor_;
  ShellStage* stage_;
  ShellSidebarSlot* slot_;
  PanelEdge* edge_;
  ShellSidebarButton* button_ = nullptr;
  ShellTitleBar* titleBar_ = nullptr;
  QVariantAnimation* motion_;
};

}  // namespace velmoria::ui
