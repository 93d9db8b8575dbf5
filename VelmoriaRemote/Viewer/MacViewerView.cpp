/*
 * Keeps at most one current viewing in the window's layout and matches it to the model's route by
 * id. appear() starts following the model, and each announcement runs update(), which swaps the
 * viewing through showRoute() and closes the window once the route is gone. disappear() undoes
 * this in an order that keeps its own clearing of the route from coming back as a change.
 */
#include "VelmoriaRemote/Viewer/MacViewerView.h"

#include <QTimer>
#include <QVBoxLayout>

#include "VelmoriaRemote/Viewer/MacViewer.h"
#include "VelmoriaRemote/Viewer/ViewingView.h"
#include "VelmoriaRemote/WindowActions.h"

namespace velmoria {

MacViewerView::MacViewerView(std::shared_ptr<MacViewer> viewer, WindowActions& windows,
                             MirrorDisplay::Parameters display, QWidget* parent)
    : QWidget(parent), viewer_(std::move(viewer)), windows_(windows), display_(std::move(display)) {
  setMinimumSize(480, 360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

MacViewerView::~MacViewerView() {
  // Stops announcements first, so none can reach update() while the viewing is being deleted.
  watch_.cancel();
  // The viewing closes its display as it goes.
  delete viewing_.data();
}

void MacViewerView::appear() {
  if (appeared_) return;
  appeared_ = true;
  // Only changes from here on count; the route found now is no change.
  hadRoute_ = viewer_->isViewing();
  watch_ = viewer_->subscribe([this] { update(); });
  showRoute();
}

void MacViewerView::disappear() {
  if (!appeared_) return;
  appeared_ = false;
  // Cancelled before closeViewing() below, whose announcement would otherwise run update() and ask
  // for the window to be dismissed again.
  watch_.cancel();
  dropViewing();
  viewer_->closeViewing();
}

void MacViewerView::handleOpenURL(const QUrl& link) {
  if (viewer_->open(link)) return;
  // After the current update: the change handler may already have closed
  // the window; doing it again changes nothing.
  QTimer::singleShot(0, this, [this] { afterRejectedLink(); });
}

void MacViewerView::afterRejectedLink() {
  if (viewer_->problemMessage()) windows_.open(WindowActions::mainWindow);
  windows_.dismiss(WindowActions::viewerWindow);
}

void MacViewerView::update() {
  // Runs on every announcement, since one route can replace another while hasRoute stays true.
  showRoute();
  const bool hasRoute = viewer_->isViewing();
  if (hasRoute == hadRoute_) return;
  // Stored before the windows are touched, so an update() arriving meanwhile does not see the same
  // change twice.
  hadRoute_ = hasRoute;
  if (!hasRoute) afterRejectedLink();
}

void MacViewerView::showRoute() {
  const auto& route = viewer_->connection().route;
  const std::optional<QUuid> id = route ? std::optional<QUuid>(route->id) : std::nullopt;
  // Nothing to do when the id is unchanged and its viewing still exists, or when there was no
  // route and still is none.
  if (id == viewingID_ && (viewing_ || !id)) return;
  dropViewing();
  // Set after dropViewing(), which resets it.
  viewingID_ = id;
  if (route) {
    // The closures below hold the model weakly, so a viewing that keeps them does not keep the
    // model alive.
    std::weak_ptr<MacViewer> weakViewer = viewer_;
    ViewingView::Inputs inputs;
    inputs.target = route->target;
    inputs.store = viewer_->store();
    inputs.keychain = viewer_->keychainQueue();
    inputs.watchStore = [weakViewer](std::function<void()> listener) {
      const auto viewer = weakViewer.lock();
      return viewer ? viewer->subscribe(std::move(listener)) : ObservationSubscription();
    };
    inputs.switchTo = [weakViewer](const MirrorDevicePair& pair) {
      if (const auto viewer = weakViewer.lock()) viewer->view(pair);
    };
    inputs.close = [weakViewer] {
      if (const auto viewer = weakViewer.lock()) viewer->closeViewing();
    };
    inputs.reached = [](const Bytes&, bool) {};
    viewing_ = new ViewingView(std::move(inputs), display_, this);
    layout()->addWidget(viewing_);
    viewing_->appear();
  }
  emit viewingChanged();
}

void MacViewerView::dropViewing() {
  if (!viewing_) {
    viewingID_.reset();
    return;
  }
  ViewingView* old = viewing_;
  // Cleared before the old viewing is told to go, so calls coming back in meanwhile find none.
  viewing_ = nullptr;
  viewingID_.reset();
  old->disappear();
  old->hide();
  layout()->removeWidget(old);
  // The change may come from one of its own menu items or buttons.
  old->deleteLater();
  // Sent while the old viewing still exists, its deletion being deferred, so the window can take
  // off that viewing's toolbar first.
  emit viewingChanged();
}

}  // namespace velmoria
