#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "VelmoriaPlatform/Defaults/DefaultsObservation.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaRemote/App/MenuBarRules.h"

class QSystemTrayIcon;

namespace velmoria::platform {
class Defaults;
}

namespace velmoria {

class HostMenu;
class HostModel;

// The menu-bar item: a tray icon, present while the user wants it
// ("showsMenuBarIcon") or any viewer is connected to this computer, with
// the host menu (opened by either mouse button) and the icon that tells
// whether a viewer is connected. Writes the two change lines of the
// "menu-bar" log: one when the user's wish changes, one when "some viewer
// is connected" changes; nothing at first appearance.
//
// The icon shows only while a tray host is there to show it
// (setTrayAvailable); the item's insertion, and its log lines, follow the
// wish and the connections all the same.
//
// Main thread only; the wish is read from and followed in `defaults`.
class MenuBarItem : public QObject {
  Q_OBJECT

 public:
  MenuBarItem(std::shared_ptr<HostModel> model, std::shared_ptr<platform::Defaults> defaults, HostMenu* menu,
              bool trayAvailable = true, QObject* parent = nullptr);
  ~MenuBarItem() override;

  // The launch line, from the value stored now.
  static void logLaunchPreference(const platform::Defaults& defaults);

  bool showsMenuBarIcon() const { return state_.showsMenuBarIcon; }
  bool isSharing() const { return state_.connected; }
  bool isInserted() const;
  // Inserted, and a tray host is there: the icon is on the desktop.
  bool isShown() const { return tray_ != nullptr; }
  void setTrayAvailable(bool available);
  // The icon in the tray; none while the item is not shown.
  QSystemTrayIcon* trayIcon() const { return tray_; }

 signals:
  void shownChanged(bool shown);

 private:
  void preferenceChanged(bool value);
  void connectionsChanged();
  void place();

  std::shared_ptr<HostModel> model_;
  std::shared_ptr<platform::Defaults> defaults_;
  QPointer<HostMenu> menu_;
  MenuBarRules::State state_;
  bool trayAvailable_;
  QSystemTrayIcon* tray_ = nullptr;
  ObservationSubscription connectionsSubscription_;
  platform::DefaultsObservation preferenceObservation_;
};

}  // namespace velmoria
