#pragma once

#include <QUrl>

#include <functional>

class QMenu;
class QMenuBar;

namespace velmoria {

// The application's own entries of a window's menu bar: no settings and no
// new-window items (the application has neither), and a Help menu with the
// product's help and privacy pages. The addresses are made afresh each time
// an item is chosen, in the user's language as it is then.
namespace RemoteCommands {

using OpenUrl = std::function<void(const QUrl&)>;

// Adds the Help menu to `menuBar` and gives it. Each action's objectName is
// its text key. `openUrl` opens an address (QDesktopServices::openUrl when
// empty); whether that worked is not looked at.
QMenu* install(QMenuBar& menuBar, OpenUrl openUrl = {});

}  // namespace RemoteCommands
}  // namespace velmoria
