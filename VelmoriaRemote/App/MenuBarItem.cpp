/*
 * Decides when the tray icon exists and what it shows. The stored wish and whether a viewer is
 * connected are kept in one state; a real change to either is stored, logged and passed to
 * place(), which creates, updates or deletes the icon to match. Tray availability goes the same
 * way without a log line. The constructor fills the state directly, so the first placement logs
 * nothing.
 */
#include "VelmoriaRemote/App/MenuBarItem.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaRemote/App/HostMenu.h"
#include "VelmoriaRemote/App/MenuBarRules.h"
#include "VelmoriaRemote/Models/HostModel.h"

namespace velmoria {

namespace {

const platform::Logger& menuBarLogger() {
  static const platform::Logger logger(MenuBarRules::logModule);
  return logger;
}

}  // namespace

MenuBarItem::MenuBarItem(std::shared_ptr<HostModel> model, std::shared_ptr<platform::Defaults> defaults,
                         HostMenu* menu, bool trayAvailable, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      defaults_(std::move(defaults)),
      menu_(menu),
      state_{.showsMenuBarIcon =
                 MenuBarRules::storedPreference(defaults_->value(MenuBarRules::showsMenuBarIconKey)),
             .connected = !model_->connections().empty()},
      trayAvailable_(trayAvailable) {
  connectionsSubscription_ = model_->onConnectionsChange.subscribe([this] { connectionsChanged(); });
  // Defaults tell observers on the thread that changed the value; the
  // application changes it on the main thread only.
  preferenceObservation_ = defaults_->observe(MenuBarRules::showsMenuBarIconKey,
                                              [this](const std::optional<platform::DefaultsValue>& value) {
                                                preferenceChanged(MenuBarRules::storedPreference(value));
                                              });
  // A shownChanged from this call comes before anyone can connect to the new object, so its maker
  // has to ask isShown().
  place();
}

MenuBarItem::~MenuBarItem() {
  preferenceObservation_.cancel();
  delete tray_;
}

void MenuBarItem::logLaunchPreference(const platform::Defaults& defaults) {
  menuBarLogger().info(MenuBarRules::launchLine(
      MenuBarRules::storedPreference(defaults.value(MenuBarRules::showsMenuBarIconKey))));
}

bool MenuBarItem::isInserted() const {
  return MenuBarRules::isInserted(state_);
}

void MenuBarItem::preferenceChanged(bool value) {
  if (value == state_.showsMenuBarIcon) return;
  state_.showsMenuBarIcon = value;
  menuBarLogger().info(MenuBarRules::preferenceLine(state_));
  place();
}

void MenuBarItem::connectionsChanged() {
  const bool connected = !model_->connections().empty();
  // Only the step between none and some counts: going from one viewer to two leaves this true, and
  // nothing is logged or redrawn.
  if (connected == state_.connected) return;
  state_.connected = connected;
  menuBarLogger().info(MenuBarRules::sharingLine(state_));
  place();
}

void MenuBarItem::setTrayAvailable(bool available) {
  if (available == trayAvailable_) return;
  trayAvailable_ = available;
  place();
}

// Can be called at any time, as it compares what is wanted with tray_, which doubles as the record
// of being shown. The signal is sent only when the icon appears or goes.
void MenuBarItem::place() {
  if (!isInserted() || !trayAvailable_) {
    if (tray_ == nullptr) return;
    delete tray_;
    // Cleared before the signal, so a listener that asks isShown() gets false.
    tray_ = nullptr;
    emit shownChanged(false);
    return;
  }
  const bool appears = tray_ == nullptr;
  if (appears) {
    tray_ = new QSystemTrayIcon;
    // The tray icon does not take ownership of the menu, and menu_ becomes null if the host menu
    // is destroyed first.
    if (menu_) tray_->setContextMenu(menu_->menu());
    // Tray menus open on the left button too.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger && menu_) menu_->menu()->popup(QCursor::pos());
    });
  }
  // Done for an existing icon too, since a connection change may arrive while it is already shown
  // because of the user's wish.
  const HostMenu::Icon icon{.isSharing = state_.connected};
  tray_->setIcon(icon.icon());
  tray_->setToolTip(icon.accessibilityLabel());
  tray_->show();
  if (appears) emit shownChanged(true);
}

}  // namespace velmoria
