/*
 * Builds three switch rows and keeps each in step with its own source: the login item, the host
 * model's keep-awake setting and a stored default. A click writes to the source, and for the model
 * and the default a callback sets the switch again. The login item has no such callback, so its
 * status is copied into two flags when the section is shown, when the application becomes active
 * meanwhile and after a change, and one method displays them. The constructor makes the widgets
 * before it subscribes, since the callbacks use them.
 */
#include "VelmoriaRemote/App/GeneralSection.h"

#include <QHBoxLayout>

#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaRemote/App/MenuBarRules.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Glass/RowActionButton.h"
#include "VelmoriaUI/Words/SharedSetting.h"

namespace velmoria {

namespace {

// Trailing controls in a row, 8 apart, centred vertically.
QWidget* controls(std::initializer_list<QWidget*> widgets) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // The layout already belongs to the box, so adding a widget makes the box its parent and the
  // controls are destroyed with it.
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  return box;
}

}  // namespace

// An empty makeLoginItem is replaced here by one that returns a default LoginItem, because calling
// an empty std::function would throw. The model and the defaults have no such fallback and must
// not be null.
GeneralSection::GeneralSection(std::shared_ptr<HostModel> model, std::shared_ptr<platform::Defaults> defaults,
                               MakeLoginItem makeLoginItem, QWidget* parent)
    : ui::MacFormSection(remoteText("settingsGeneral"), parent),
      model_(std::move(model)),
      defaults_(std::move(defaults)),
      makeLoginItem_(makeLoginItem ? std::move(makeLoginItem) : MakeLoginItem([] { return LoginItem(); })) {
  using ui::SharedSetting;
  namespace Shared = ui::SharedSettings;

  openSettingsButton_ = new ui::RowActionButton(ui::LoginItemsWords::openSettings(), "arrow.up.forward",
                                                [this] { makeLoginItem_().openSettings(); });
  openAtLoginSwitch_ = new ui::MacSwitch(Shared::title(SharedSetting::openAtLogin));
  connect(openAtLoginSwitch_, &ui::MacSwitch::clicked, this, [this](bool on) { setOpenAtLogin(on); });
  openAtLoginRow_ = new ui::MacFormRow(
      Shared::title(SharedSetting::openAtLogin), remoteText("settingsOpenAtLoginDetail"),
      Shared::icon(SharedSetting::openAtLogin), controls({openSettingsButton_, openAtLoginSwitch_}));
  addRow(openAtLoginRow_);

  keepAwakeSwitch_ = new ui::MacSwitch(remoteText("settingsKeepAwake"));
  connect(keepAwakeSwitch_, &ui::MacSwitch::clicked, this, [this](bool on) { model_->setKeepAwake(on); });
  keepAwakeRow_ = new ui::MacFormRow(remoteText("settingsKeepAwake"), remoteText("settingsKeepAwakeDetail"),
                                     new ui::MacFormSymbol("cup.and.saucer"), controls({keepAwakeSwitch_}));
  addRow(keepAwakeRow_);

  menuBarIconSwitch_ = new ui::MacSwitch(Shared::title(SharedSetting::showInMenuBar));
  // The click only stores the wish; the observer registered below then sets the switch from the
  // stored value.
  connect(menuBarIconSwitch_, &ui::MacSwitch::clicked, this,
          [this](bool on) { defaults_->set(MenuBarRules::showsMenuBarIconKey, on); });
  menuBarIconRow_ =
      new ui::MacFormRow(Shared::title(SharedSetting::showInMenuBar), remoteText("settingsMenuBarIconDetail"),
                         Shared::icon(SharedSetting::showInMenuBar), controls({menuBarIconSwitch_}));
  addRow(menuBarIconRow_);

  keepAwakeSwitch_->setOn(model_->keepAwake());
  keepAwakeSubscription_ =
      model_->onKeepAwakeChange.subscribe([this] { keepAwakeSwitch_->setOn(model_->keepAwake()); });
  // Without a power service the switch stays on, and the row says that it
  // cannot do what it promises.
  const auto showKeepAwakeDetail = [this] {
    keepAwakeRow_->setSubtitle(
        remoteText(model_->cannotKeepAwake() ? "settingsKeepAwakeUnavailable" : "settingsKeepAwakeDetail"));
  };
  // The row was built with the ordinary detail, so this first call is needed in case the model
  // already cannot keep the computer awake. The same lambda then serves every later change.
  showKeepAwakeDetail();
  cannotKeepAwakeSubscription_ = model_->onCannotKeepAwakeChange.subscribe(showKeepAwakeDetail);
  menuBarIconSwitch_->setOn(
      MenuBarRules::storedPreference(defaults_->value(MenuBarRules::showsMenuBarIconKey)));
  // The application changes defaults on the main thread only, so the
  // observer runs here too.
  menuBarIconObservation_ = defaults_->observe(
      MenuBarRules::showsMenuBarIconKey, [this](const std::optional<platform::DefaultsValue>& value) {
        menuBarIconSwitch_->setOn(MenuBarRules::storedPreference(value));
      });
  showLoginFlags();
}

GeneralSection::~GeneralSection() {
  // The observer uses the switch, so it is ended here, while the child widgets still exist; they
  // go later, in the base class's destructor.
  menuBarIconObservation_.cancel();
}

void GeneralSection::setTrayAvailable(bool available) {
  trayAvailable_ = available;
  // The switch keeps the wish for a desktop that has a tray.
  menuBarIconRow_->setSubtitle(
      remoteText(trayAvailable_ ? "settingsMenuBarIconDetail" : "settingsMenuBarIconNoTray"));
}

void GeneralSection::refreshLogin() {
  const LoginItem item = makeLoginItem_();
  openAtLogin_ = item.isEnabled();
  loginNeedsApproval_ = item.needsApproval();
  showLoginFlags();
}

// The flag takes what setEnabled returns, not what was asked for: if switching on returns false,
// openAtLogin_ is false and showLoginFlags puts the switch back to off. Approval is read after the
// change, as the change may affect it.
void GeneralSection::setOpenAtLogin(bool on) {
  const LoginItem item = makeLoginItem_();
  openAtLogin_ = item.setEnabled(on);
  loginNeedsApproval_ = item.needsApproval();
  showLoginFlags();
}

void GeneralSection::showEvent(QShowEvent* event) {
  ui::MacFormSection::showEvent(event);
  refreshLogin();
  // The callback holds a guarded pointer, so if it runs after the section is gone it does nothing.
  QPointer<GeneralSection> section(this);
  activation_ = ApplicationObserver::becameActive([section] {
    if (section) section->refreshLogin();
  });
}

void GeneralSection::hideEvent(QHideEvent* event) {
  activation_.cancel();
  ui::MacFormSection::hideEvent(event);
}

// The two flags are shown independently: with openAtLogin_ false and loginNeedsApproval_ true, the
// switch is off while the button and the approval text are visible.
void GeneralSection::showLoginFlags() {
  openAtLoginSwitch_->setOn(openAtLogin_);
  openSettingsButton_->setVisible(loginNeedsApproval_);
  openAtLoginRow_->setSubtitle(loginNeedsApproval_ ? ui::LoginItemsWords::needsApproval()
                                                   : remoteText("settingsOpenAtLoginDetail"));
}

}  // namespace velmoria
