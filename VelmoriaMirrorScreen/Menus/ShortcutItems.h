#pragma once

#include <QMenu>

#include <functional>

#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria::screen {

// Fills a menu with the shortcut items of one display: the input status
// line, the clipboard-revoked line (in control), the six shortcuts with their
// combination after a tab, and the volume submenu with its status line.
// Shortcuts and volume are enabled only in the control role. Refills the
// menu whenever what it shows changes; `after` runs after each fill so the
// owner can append its own items.
class ShortcutItems : public QObject {
  Q_OBJECT
 public:
  ShortcutItems(MirrorDisplay& display, QMenu* menu, std::function<void(QMenu&)> after = {});
  void refresh();

  // The mute item of the volume submenu, for tests.
  QAction* muteAction() const { return mute_; }
  QMenu* volumeMenu() const { return volume_; }

 private:
  MirrorDisplay& display_;
  QMenu* menu_;
  std::function<void(QMenu&)> after_;
  QAction* mute_ = nullptr;
  QMenu* volume_ = nullptr;
  DisplayWatch watch_;
};

// The toolbar's shortcut menu; disabled unless the role is control.
class ShortcutMenu : public QMenu {
  Q_OBJECT
 public:
  explicit ShortcutMenu(MirrorDisplay& display, QWidget* parent = nullptr);
  ShortcutItems& items() { return *items_; }

 private:
  MirrorDisplay& display_;
  ShortcutItems* items_;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
