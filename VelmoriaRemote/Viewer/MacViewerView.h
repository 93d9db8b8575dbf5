#pragma once

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

class MacViewer;
class ViewingView;
class WindowActions;

// The content of the single viewer window: the viewing of the viewer
// model's current route (a new viewing for each new route id), or nothing.
// While the window is up, a route that goes away closes the window, and
// brings the main window forward first when a link was refused; closing the
// window ends the viewing.
//
// The window tells it when it appears and when it is closed (minimising is
// neither). `windows` must outlive it. Main thread only.
class MacViewerView : public QWidget {
  Q_OBJECT
 public:
  // `display` is what every display controller is made with (its input view
  // aside).
  MacViewerView(std::shared_ptr<MacViewer> viewer, WindowActions& windows, MirrorDisplay::Parameters display,
                QWidget* parent = nullptr);
  ~MacViewerView() override;

  void appear();
  // Clears the route: closing the window ends the viewing.
  void disappear();

  // A link the system delivered to the viewer window.
  void handleOpenURL(const QUrl& link);
  // After a route went away: the main window forward when a link was
  // refused, and this window closed in every case.
  void afterRejectedLink();

  // The viewing shown; null when there is no route or the window is closed.
  ViewingView* viewing() const { return viewing_; }
  const std::shared_ptr<MacViewer>& viewer() const { return viewer_; }

 signals:
  // Another viewing (or none) is shown: the window takes its toolbar.
  void viewingChanged();

 private:
  void update();
  void showRoute();
  void dropViewing();

  const std::shared_ptr<MacViewer> viewer_;
  WindowActions& windows_;
  const MirrorDisplay::Parameters display_;
  QPointer<ViewingView> viewing_;
  std::optional<QUuid> viewingID_;
  bool appeared_ = false;
  bool hadRoute_ = false;
  ObservationSubscription watch_;
};

}  // namespace velmoria
