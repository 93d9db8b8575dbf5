#include "VelmoriaRemote/Viewer/ViewerWindow.h"

#include <QCloseEvent>
#include <QToolBar>

#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaRemote/Viewer/MacViewerView.h"
#include "VelmoriaRemote/Viewer/ViewingView.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Words/VerbatimText.h"

namespace velmoria {

ViewerWindow::ViewerWindow(std::shared_ptr<MacViewer> viewer, WindowActions& windows,
                           MirrorDisplay::Parameters display, QWidget* parent)
    : QMainWindow(parent), view_(new MacViewerView(std::move(viewer), windows, std::move(display))) {
  setWindowTitle(remoteTexts().text("viewerTitle"));
  setCentralWidget(view_);
  resize(defaultWidth, defaultHeight);
  connect(view_, &MacViewerView::viewingChanged, this, [this] { takeToolbar(); });
}

ViewerWindow::~ViewerWindow() {
  // The view's viewing reaches the toolbar it installed here.
  if (toolbar_) removeToolBar(toolbar_);
  delete view_;
}

screen::MirrorScreen* ViewerWindow::screen() const {
  return view_->viewing() ? view_->viewing()->screen() : nullptr;
}

void ViewerWindow::handleOpenURL(const QUrl& link) {
  view_->handleOpenURL(link);
}

void ViewerWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Restoring a minimised window shows it again: only the first show after
  // a close counts.
  view_->appear();
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  view_->disappear();
  QMainWindow::closeEvent(event);
}

void ViewerWindow::takeToolbar() {
  // The window is titled with the computer it shows, verbatim.
  setWindowTitle(screen() ? ui::asWindowTitle(screen()->macName()) : remoteTexts().text("viewerTitle"));
  QToolBar* next = screen() ? screen()->toolbar() : nullptr;
  if (next == toolbar_) return;
  if (toolbar_) removeToolBar(toolbar_);
  toolbar_ = next;
  if (next) {
    addToolBar(next);
    next->show();
  }
  emit screenChanged();
}

}  // namespace velmoria
