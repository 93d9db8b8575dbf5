#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "VelmoriaPermissions/LoginItem.h"
#include "VelmoriaPlatform/Defaults/DefaultsObservation.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaRemote/ApplicationObserver.h"
#include "VelmoriaUI/Form/MacFormSection.h"

namespace velmoria::platform {
class Defaults;
}
namespace velmoria::ui {
class MacFormRow;
class MacSwitch;
class RowActionButton;
}  // namespace velmoria::ui

namespace velmoria {

class HostModel;

// The main window's general settings: open at login (the login item), keep
// this computer awake while sharing (the host model's setting) and show the
// menu-bar item (the "showsMenuBarIcon" default that the item follows). On
// a desktop without a tray host the tray row says so: the main window then
// stands for the program.
//
// The login flags are a copy of the login item's status, read when the
// section is shown and again whenever the application becomes active while
// it is shown; a registration that did not take shows as off, without a
// message. Main thread only.
class GeneralSection : public ui::MacFormSection {
  Q_OBJECT

 public:
  // A fresh login item each time the status is read or changed.
  using MakeLoginItem = std::function<LoginItem()>;

  GeneralSection(std::shared_ptr<HostModel> model, std::shared_ptr<platform::Defaults> defaults,
                 MakeLoginItem makeLoginItem = {}, QWidget* parent = nullptr);
  ~GeneralSection() override;

  bool openAtLogin() const { return openAtLogin_; }
  bool loginNeedsApproval() const { return loginNeedsApproval_; }

  // The section's pieces, for tests.
  ui::MacFormRow* openAtLoginRow() const { return openAtLoginRow_; }
  ui::MacFormRow* keepAwakeRow() const { return keepAwakeRow_; }
  ui::MacFormRow* menuBarIconRow() const { return menuBarIconRow_; }
  ui::MacSwitch* openAtLoginSwitch() const { return openAtLoginSwitch_; }
  ui::RowActionButton* openSettingsButton() const { return openSettingsButton_; }
  ui::MacSwitch* keepAwakeSwitch() const { return keepAwakeSwitch_; }
  ui::MacSwitch* menuBarIconSwitch() const { return menuBarIconSwitch_; }

  // Whether the desktop has a tray host to show the item (it has, until
  // told otherwise).
  void setTrayAvailable(bool available);

  // Reads the login item's status again.
  void refreshLogin();
  // The open-at-login switch set to `on`.
  void setOpenAtLogin(bool on);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showLoginFlags();

  std::shared_ptr<HostModel> model_;
  std::shared_ptr<platform::Defaults> defaults_;
  MakeLoginItem makeLoginItem_;
  bool openAtLogin_ = false;
  bool loginNeedsApproval_ = false;
  bool trayAvailable_ = true;

  ui::MacFormRow* openAtLoginRow_;
  ui::MacFormRow* keepAwakeRow_;
  ui::MacFormRow* menuBarIconRow_;
  ui::MacSwitch* openAtLoginSwitch_;
  ui::RowActionButton* openSettingsButton_;
  ui::MacSwitch* keepAwakeSwitch_;
  ui::MacSwitch* menuBarIconSwitch_;

  ObservationSubscription keepAwakeSubscription_;
  ObservationSubscription cannotKeepAwakeSubscription_;
  platform::DefaultsObservation menuBarIconObservation_;
  ApplicationObserver activation_;
};

}  // namespace velmoria
