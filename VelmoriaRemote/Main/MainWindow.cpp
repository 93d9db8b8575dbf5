#include "VelmoriaRemote/Main/MainWindow.h"

#include <QMenuBar>
#include <QVBoxLayout>

#include <utility>

#include "VelmoriaRemote/Main/HostView.h"

namespace velmoria {

MainWindow::MainWindow(std::shared_ptr<HostModel> model, std::shared_ptr<OtherMacs> others,
                       WindowActions& windows, QWidget* general, QWidget* parent)
    : QWidget(parent, Qt::Window),
      view_(new HostView(std::move(model), std::move(others), windows, general)),
      menuBar_(new QMenuBar) {
  // The title names the application; it is not translated.
  setWindowTitle(QString::fromUtf8(title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout's own menu bar: the form window counts it in the window's
  // height.
  layout->setMenuBar(menuBar_);
  layout->addWidget(view_);
}

MainWindow::~MainWindow() = default;

}  // namespace velmoria
