#pragma once

#include <QToolBar>

#include <functional>

#include "VelmoriaMirrorScreen/Menus/ToolbarItems.h"
#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

class QToolButton;
class QPushButton;

namespace velmoria::screen {

class DisplayMenu;
class InputMenu;
class QualityMenu;
class ShortcutMenu;

// The viewer window's toolbar: the computer menu (quality and the
// application's items) and the display menu, then the input-mode menu, the
// shortcut menu and the clipboard button (control role only) and the
// take-control button. Empty while the screen is inactive.
class ViewerToolbar : public QToolBar {
  Q_OBJECT
 public:
  struct Inputs {
    QString macName;
    // The application's items of the computer menu; none: no items.
    std::function<void(QMenu&)> menuItems;
    std::function<void()> permissionHelp;
    std::function<void()> showClipboard;
  };

  ViewerToolbar(MirrorDisplay& display, Inputs inputs, QWidget* parent = nullptr);

  void setActive(bool active);
  void refresh();
  // What is shown now.
  const ToolbarItems& items() const { return items_; }

  // The item widgets, for tests.
  QToolButton* navigationButton() const { return navigation_; }
  QToolButton* displayButton() const { return displays_; }
  QToolButton* inputButton() const { return input_; }
  QToolButton* shortcutButton() const { return shortcuts_; }
  QToolButton* clipboardButton() const { return clipboard_; }
  QPushButton* takeControlButton() const { return takeControl_; }
  InputMenu* inputMenu() const { return inputMenu_; }
  ShortcutMenu* shortcutMenu() const { return shortcutMenu_; }
  DisplayMenu* displayMenu() const { return displayMenu_; }
  QMenu* navigationMenu() const { return navigationMenu_; }

 private:
  void fillNavigationMenu();

  MirrorDisplay& display_;
  Inputs inputs_;
  bool active_ = false;
  ToolbarItems items_;

  QToolButton* navigation_;
  QMenu* navigationMenu_;
  QualityMenu* qualityMenu_;
  QToolButton* displays_;
  DisplayMenu* displayMenu_;
  QToolButton* input_;
  InputMenu* inputMenu_;
  QToolButton* shortcuts_;
  ShortcutMenu* shortcutMenu_;
  QToolButton* clipboard_;
  QPushButton* takeControl_;
  // The toolbar's actions that show and hide the items above.
  QAction* navigationItem_;
  QAction* displayItem_;
  QAction* separatorItem_;
  QAction* inputItem_;
  QAction* shortcutItem_;
  QAction* clipboardItem_;
  QAction* takeControlItem_;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
