#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <memory>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

class QToolBar;

namespace velmoria {

namespace screen {
class MirrorScreen;
}
class MacViewer;
class MacViewerView;
class WindowActions;

// The viewer window ("viewer"): the viewer view with the toolbar of the
// screen it shows. Showing the window (not restoring it from the dock)
// shows the current route; closing it, not minimising, ends the viewing.
// Its owner decides whether a closed window is kept or deleted.
class ViewerWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int defaultWidth = 1100;
  static constexpr int defaultHeight = 720;

  ViewerWindow(std::shared_ptr<MacViewer> viewer, WindowActions& windows, MirrorDisplay::Parameters display,
               QWidget* parent = nullptr);
  ~ViewerWindow() override;

  MacViewerView* view() const { return view_; }
  // The screen shown, if any; the menu bar's computer menu reads its
  // focused values while this window is active.
  screen::MirrorScreen* screen() const;
  // A link the system delivered to this window.
  void handleOpenURL(const QUrl& link);

 signals:
  // Another screen (or none) is shown.
  void screenChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void takeToolbar();

  MacViewerView* view_;
  QPointer<QToolBar> toolbar_;
};

}  // namespace velmoria
