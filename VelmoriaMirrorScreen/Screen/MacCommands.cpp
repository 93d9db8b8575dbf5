/*
 * One menu in the menu bar follows whichever screen has focus. Setting a screen moves the
 * activeChanged connection to it and rebuilds; the rebuild asks the screen for its display, which
 * is null while inactive, and shows or hides the menu to match. The items themselves are filled by
 * a ShortcutItems object, replaced only when the display changes.
 */
#include "VelmoriaMirrorScreen/Screen/MacCommands.h"

#include <QMenu>
#include <QMenuBar>

#include "VelmoriaMirrorScreen/Menus/ShortcutItems.h"
#include "VelmoriaMirrorScreen/Screen/MirrorScreen.h"
#include "VelmoriaMirrorScreen/Support/MenuReset.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

MacCommands::MacCommands(QMenuBar* menuBar) : QObject(menuBar), menuBar_(menuBar) {
  menu_ = new QMenu(screenText("menuMac"), menuBar);
  menuBar->addMenu(menu_);
  menu_->menuAction()->setVisible(false);
}

MacCommands::~MacCommands() {
  watch_.clear();
  QObject::disconnect(activeConnection_);
}

void MacCommands::setFocusedScreen(MirrorScreen* screen) {
  if (screen_ == screen) return;
  // The previous screen is disconnected first, so its later activity changes can't rebuild a menu
  // that now belongs to another screen.
  QObject::disconnect(activeConnection_);
  screen_ = screen;
  if (screen) activeConnection_ = connect(screen, &MirrorScreen::activeChanged, this, [this] { rebuild(); });
  rebuild();
}

bool MacCommands::isShown() const {
  return menu_->menuAction()->isVisible();
}

void MacCommands::rebuild() {
  // The focused values of the screen: present only while it is active.
  const auto display = screen_ ? screen_->focusedDisplay() : nullptr;
  permissionHelp_ = screen_ ? screen_->focusedPermissionHelp() : std::function<void()>{};
  // With the same display the filler is kept and only refreshed, which also lets addHelp() see the
  // new permissionHelp_.
  if (display == display_ && items_) {
    items_->refresh();
    menu_->menuAction()->setVisible(bool(display_));
    return;
  }
  watch_.clear();
  if (items_) {
    items_->deleteLater();
    items_ = nullptr;
  }
  resetMenu(menu_);
  display_ = display;
  menu_->menuAction()->setVisible(bool(display_));
  if (!display_) return;
  // The items refill on the host's input support, and the help item with them.
  items_ = new ShortcutItems(*display_, menu_, [this](QMenu& menu) { addHelp(menu); });
}

void MacCommands::addHelp(QMenu& menu) {
  menu.addSeparator();
  if (!display_ || !display_->hostLacksInputSupport() || !permissionHelp_) return;
  QAction* help =
      menu.addAction(symbolIcon(QStringLiteral("info.circle")), screenText("macInputPermissionHelp"));
  connect(help, &QAction::triggered, this, [this] {
    // The member is read at click time, since a rebuild may have replaced or emptied it after this
    // item was made.
    if (permissionHelp_) permissionHelp_();
  });
}

}  // namespace velmoria::screen
