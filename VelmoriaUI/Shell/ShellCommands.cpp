/*
 * Keeps one action pointed at the shell in the active window. Focus signals lead to follow(),
 * which picks the shell and subscribes to its changes; refresh() then derives the title and
 * enabled state from it. Triggering the action only flips the shell's state, and the title follows
 * through sidebarOpenChanged().
 */
#include "VelmoriaUI/Shell/ShellCommands.h"

#include "VelmoriaUI/Shell/ShellFrame.h"
#include "VelmoriaUI/Words/UITexts.h"

#include <QAction>
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace velmoria::ui {

namespace {

// The first shell with a hideable sidebar in the active window.
ShellFrame* shellOf(QWidget* window) {
  if (!window) return nullptr;
  // The window is tried by itself because findChildren() returns only descendants.
  if (auto* frame = qobject_cast<ShellFrame*>(window); frame && frame->hasSidebarBinding()) return frame;
  for (ShellFrame* frame : window->findChildren<ShellFrame*>())
    if (frame->hasSidebarBinding()) return frame;
  return nullptr;
}

}  // namespace

ShellCommands::ShellCommands(QObject* parent) : QObject(parent), toggle_(new QAction(this)) {
  // Ctrl+Super+S: Qt calls the Super key Meta.
  toggle_->setShortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S));
  toggle_->setShortcutContext(Qt::ApplicationShortcut);
  connect(toggle_, &QAction::triggered, this, [this] {
    if (shell_) shell_->setSidebarOpen(!shell_->isSidebarOpen());
  });
  connect(qApp, &QApplication::focusChanged, this, [this] { follow(); });
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { follow(); });
  // Sets the title and enabled state before any focus signal arrives.
  follow();
}

void ShellCommands::follow() {
  ShellFrame* shell = shellOf(QApplication::activeWindow());
  if (shell != shell_) {
    // Drops the previous shell's connection, or its changes would go on triggering refresh().
    disconnect(shellChanges_);
    shell_ = shell;
    if (shell_) shellChanges_ = connect(shell_, &ShellFrame::sidebarOpenChanged, this, [this] { refresh(); });
  }
  refresh();
}

void ShellCommands::refresh() {
  const bool closed = shell_ && !shell_->isSidebarOpen();
  toggle_->setText(uiTexts().text(closed ? "shellSidebarShow" : "shellSidebarHide"));
  toggle_->setEnabled(shell_ != nullptr);
}

}  // namespace velmoria::ui
