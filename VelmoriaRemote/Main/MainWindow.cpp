#include "VelmoriaRemote/Main/MainWindow.h"

#include <QVBoxLayout>

#include <utility>

#include "VelmoriaRemote/Main/HostView.h"

namespace velmoria {

MainWindow::MainWindow(std::shared_ptr<HostModel> model, std::shared_ptr<OtherMacs> others,
                       WindowActions& windows, QWidget* general, QWidget* parent)
    : QWidget(parent, Qt::Window),
      view_(new HostView(std::move(model), std::move(others), windows, general)) {
  // The title names the application; it is not translated.
  setWindowTitle(QString::fromUtf8(title));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

MainWindow::~MainWindow() = default;

}  // namespace velmoria
