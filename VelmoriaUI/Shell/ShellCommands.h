#pragma once

#include <QObject>
#include <QPointer>

class QAction;

namespace velmoria::ui {

class ShellFrame;

// The menu command that shows and hides the sidebar of the active window's
// shell: a QAction, Ctrl+Super+S, that follows window activation. It is
// titled "Hide Sidebar" while no shell window with a hideable sidebar is
// active (and is then disabled) or that sidebar is open, "Show Sidebar"
// while it is closed. Put the action in a menu (the View menu, in place of
// any sidebar command of the toolkit); its shortcut works in every window
// of the application. Main thread only.
class ShellCommands : public QObject {
  Q_OBJECT

 public:
  explicit ShellCommands(QObject* parent = nullptr);

  QAction* toggleSidebar() const { return toggle_; }
  // The shell whose sidebar the command acts on now, if any.
  ShellFrame* focusedShell() const { return shell_; }

 private:
  void follow();
  void refresh();

  QAction* toggle_;
  QPointer<ShellFrame> shell_;
  QMetaObject::Connection shellChanges_;
};

}  // namespace velmoria::ui
