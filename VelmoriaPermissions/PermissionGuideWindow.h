#pragma once

#include <QRect>
#include <QWidget>

#include <optional>

#include "VelmoriaPermissions/PermissionGuide.h"
#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"

namespace velmoria::ui {
class MacFormSymbol;
class VelLabel;
}  // namespace velmoria::ui

namespace velmoria {

// The small window the permission guide shows: a tool window that stays
// above the others, placed by the control the request came from, that says
// what is missing and what to do about it. On this desktop a missing
// permission is the X server's doing (the screen cannot be read, XTEST is
// missing), a Wayland desktop's portal question that was declined (it is
// asked again when sharing is switched on again), or the test setting; the
// window tells which. It reports nothing back: the user may
// close it, and the guide closes it once the permission is there.
class PermissionGuideWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int windowWidth = 360;
  // Between the source rectangle and the window.
  static constexpr int gap = 8;

  explicit PermissionGuideWindow(platform::PermissionOverrides overrides, QWidget* parent = nullptr);

  // Shows the window on `pane` by `source` (in screen coordinates; none:
  // centred on the screen), replacing what it showed before, and raises it.
  void open(PermissionGuide::Pane pane, std::optional<QRect> source);
  // Hides it.
  void dismiss();

  std::optional<PermissionGuide::Pane> pane() const { return pane_; }
  ui::VelLabel* titleLabel() const { return title_; }
  ui::VelLabel* explanationLabel() const { return explanation_; }
  // The line under the explanation: why the permission reads as missing
  // whatever the user does, or that the window closes once it is there.
  ui::VelLabel* noteLabel() const { return note_; }

  // Where a window of `size` goes for `source`: below it, its leading edges
  // lined up, or above it when there is no room below, always inside
  // `available`; centred in `available` without a source.
  static QPoint placement(std::optional<QRect> source, QSize size, const QRect& available);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const platform::PermissionOverrides overrides_;
  std::optional<PermissionGuide::Pane> pane_;
  QWidget* header_;
  ui::MacFormSymbol* icon_ = nullptr;
  ui::VelLabel* title_;
  ui::VelLabel* explanation_;
  ui::VelLabel* note_;
};

}  // namespace velmoria
