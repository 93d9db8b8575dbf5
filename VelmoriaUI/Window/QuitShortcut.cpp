/*
 * Hangs a Ctrl+Q action on a window and ends the application's event loop when it fires.
 */
#include "VelmoriaUI/Window/QuitShortcut.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>

namespace velmoria::ui {

QAction* addQuitShortcut(QWidget& window) {
  auto* quit = new QAction(&window);
  quit->setObjectName(QStringLiteral("quitShortcut"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(quit, &QAction::triggered, &window, [] { QCoreApplication::quit(); });
  // Being the window's child is not enough: the shortcut works only once the action is added to a
  // widget.
  window.addAction(quit);
  return quit;
}

}  // namespace velmoria::ui
