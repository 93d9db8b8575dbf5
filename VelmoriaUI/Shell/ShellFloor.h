#pragma once

#include "VelmoriaUI/Shell/ShellLook.h"

#include <QWidget>

namespace velmoria::ui {

// The sidebar's material: the window's canvas with the translucent wash of
// the palette laid over it, a shade deeper than the canvas in either
// appearance. Painted in one colour (the composite of the two), so that
// fades over it can be painted in the same colour.
class SidebarGlass : public QWidget {
  Q_OBJECT

 public:
  explicit SidebarGlass(QWidget* parent = nullptr);

  // The composite colour, light and dark.
  static VelColor color();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The floor of a window shell: the sidebar's material under everything.
class ShellFloor : public SidebarGlass {
  Q_OBJECT

 public:
  explicit ShellFloor(ShellLook look = ShellLook::standard(), QWidget* parent = nullptr);

  const ShellLook& look() const { return look_; }

 private:
  ShellLook look_;
};

}  // namespace velmoria::ui
