#pragma once

#include "VelmoriaUI/Panel/PanelEdge.h"

#include <QAbstractButton>

namespace velmoria::ui {

// The shell's show/hide button for its sidebar: the "sidebar.left" symbol
// at 14 points in tertiary ink, in a 28 × 24 target. Clicking it flips the
// open state; its tooltip and accessible name say what a click will do
// ("Hide Sidebar" while open, "Show Sidebar" while closed).
class ShellSidebarButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ShellSidebarButton(VelBinding<bool> isOpen, QWidget* parent = nullptr);

  // Takes the words for the open state as it is now.
  void refresh();

  QSize sizeHint() const override { return QSize(28, 24); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  VelBinding<bool> isOpen_;
};

}  // namespace velmoria::ui
