#pragma once

class QAction;
class QWidget;

namespace velmoria::ui {

// Ctrl+Q in `window` quits the application, as File → Quit does in the
// windows that have a menu bar: for the sheets and dialogs that have none,
// which would otherwise swallow the keys while they are up. The shortcut
// belongs to `window` and goes with it.
QAction* addQuitShortcut(QWidget& window);

}  // namespace velmoria::ui
