#include "VelmoriaRemote/App/UntitledWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace velmoria {

UntitledWindows::UntitledWindows(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  QCoreApplication::instance()->installEventFilter(this);
}

UntitledWindows::~UntitledWindows() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

bool UntitledWindows::eventFilter(QObject* watched, QEvent* event) {
  // Before the window is mapped, so the desktop never shows the fallback.
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  const Qt::WindowType type = widget->windowType();
  // Dialogs: the windows with a title bar that may come without a title.
  // Menus and tooltips show none, and the tray icon's window (embedded in
  // an XEmbed tray) must not pass for the main window.
  if ((type == Qt::Dialog || type == Qt::Sheet) && widget->windowTitle().isEmpty())
    widget->setWindowTitle(name_);
  return false;
}

}  // namespace velmoria
