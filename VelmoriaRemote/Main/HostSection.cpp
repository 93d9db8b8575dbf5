/*
 * Shows the sharing state and the paired devices in a form card, and turns clicks into calls on
 * the host model. The constructor creates the fixed rows hidden, subscribes to the model and then
 * runs each update function once. Every subscription calls update functions that read the model
 * afresh instead of using a reported value, so they can run in any order and repeatedly. Device
 * rows are the exception to the fixed set: they are thrown away and built again at each update.
 */
#include "VelmoriaRemote/Main/HostSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "VelmoriaRemote/Main/PairedDeviceLook.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Glass/RowActionButton.h"

namespace velmoria {

namespace {}  // namespace

HostSection::HostSection(std::shared_ptr<HostModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  section_ = new ui::MacFormSection(remoteText("hostSectionTitle"));
  addDevice_ = new ui::RowActionButton(remoteText("hostAddDevice"), QStringLiteral("plus"),
                                       [this] { model_->addDevice(); });
  section_->setAccessory(addDevice_);

  switch_ = new ui::MacSwitch(remoteText("hostToggleTitle"));
  // The switch shows the model; a click asks the model, which may refuse.
  connect(switch_, &ui::MacSwitch::clicked, this, [this](bool on) {
    // The switch is read back at once: should the model keep its old value, there may be no change
    // report to correct what the click did.
    model_->setOn(on);
    updateSwitch();
  });
  section_->addRow(new ui::MacFormRow(remoteText("hostToggleTitle"), std::nullopt,
                                      new ui::MacFormSymbol(QStringLiteral("rectangle.on.rectangle")),
                                      switch_));

  // The calls below add their rows to the card in this order, all hidden; updateStatus picks the
  // ones to show. allowButton also fills the anchor it is given.
  screenRecording_ =
      statusRow("hostScreenRecordingTitle", "hostScreenRecordingDetail", "rectangle.dashed.badge.record",
                allowButton(PermissionGuide::Pane::screenRecording, screenRecordingButton_));
  noNetwork_ = statusRow("hostNoNetworkTitle", "hostNoNetworkDetail", "wifi.slash", retryButton());
  // Has no detail text here because updateStatus sets it when the paired devices could not be
  // read.
  failed_ = statusRow("hostFailedTitle", nullptr, "exclamationmark.triangle", retryButton());
  keyring_ = statusRow("keychainWaitingTitle", "hostKeyringWaitingDetail", "lock", nullptr);
  accessibility_ = statusRow("hostAccessibilityTitle", "hostAccessibilityDetail", "cursorarrow.click.2",
                             allowButton(PermissionGuide::Pane::accessibility, accessibilityButton_));
  captureStuck_ =
      statusRow("hostCaptureStuckTitle", "hostCaptureStuckDetail", "exclamationmark.triangle", nullptr);
  viewOnly_ = statusRow("hostViewOnlyTitle", "hostViewOnlyDetail", "eye", nullptr);
  // Chosen once: updateStatus shows or hides this row but leaves its subtitle alone.
  if (model_->asksDesktopToShare())
    screenRecording_->setSubtitle(remoteText("hostScreenRecordingPortalDetail"));
  // Shown by updateDevices, not by updateStatus, since it depends on the list of records.
  noDevices_ = statusRow("hostNoDevicesMessage", nullptr, "ipad.and.iphone", nullptr);

  note_ = new ui::MacFormNote(remoteText("hostControlAvailableNextConnection"));
  // Starts empty; updatePairingNote gives it its text when a pairing could not be saved.
  pairingNote_ = new ui::MacFormNote(QString());
  column->addWidget(section_);
  column->addWidget(note_);
  column->addWidget(pairingNote_);

  HostModel& m = *model_;
  // Being on governs the status rows, the pairing note and the message about having no devices.
  // Only `note_` does not depend on it, so updateNote is left out. A new condition in an update
  // function needs its subscription here as well.
  subscriptions_.push_back(m.onIsOnChange.subscribe([this] {
    updateSwitch();
    updateStatus();
    updatePairingNote();
    updateDevices();
  }));
  subscriptions_.push_back(m.onPhaseChange.subscribe([this] {
    updateStatus();
    updateDevices();
  }));
  subscriptions_.push_back(m.onHasControlPermissionChange.subscribe([this] {
    updateStatus();
    updateNote();
  }));
  subscriptions_.push_back(m.onControlOfferedChange.subscribe([this] { updateStatus(); }));
  subscriptions_.push_back(m.onIsCaptureStuckChange.subscribe([this] { updateStatus(); }));
  subscriptions_.push_back(m.onSessionAllowsInputChange.subscribe([this] { updateNote(); }));
  subscriptions_.push_back(m.onConnectionsChange.subscribe([this] { updateDevices(); }));
  subscriptions_.push_back(m.pairs().onRecordsChange.subscribe([this] { updateDevices(); }));
  // A load problem changes the subtitle of the failed row, a save problem the pairing note, so
  // both are refreshed.
  subscriptions_.push_back(m.pairs().onProblemChange.subscribe([this] {
    updateStatus();
    updatePairingNote();
  }));
  subscriptions_.push_back(m.keychain().onAskingChange.subscribe([this] { updateStatus(); }));
  // Trust decides whether a connected device is described as controlling or as viewing.
  subscriptions_.push_back(m.trust().onChange.subscribe([this] { updateDevices(); }));

  // The subscriptions answer to changes from here on; these calls show the state as it is now.
  updateSwitch();
  updateStatus();
  updateNote();
  updatePairingNote();
  updateDevices();
}

HostSection::~HostSection() = default;

// Takes the device out in two places, the stored records and then the controller, under the same
// id.
void HostSection::removeDevice(HostModel& model, const MacPairRecord& record) {
  // The record may be the list's own: keep the id past the removal.
  const Bytes id = record.id;
  model.pairs().remove(id);
  model.controller().removePair(id);
}

// `detail` may be null, which gives a row without a subtitle, and so may `trailing`. The row stays
// hidden until an update function shows it.
ui::MacFormRow* HostSection::statusRow(const char* title, const char* detail, const char* symbol,
                                       QWidget* trailing) {
  auto* row = new ui::MacFormRow(remoteText(title), detail ? std::optional(remoteText(detail)) : std::nullopt,
                                 new ui::MacFormSymbol(QString::fromUtf8(symbol)), trailing);
  row->hide();
  section_->addRow(row);
  return row;
}

// The button's handler keeps a reference to `anchor`, so the anchor must live as long as the
// button; the constructor passes members of this section. The frame is read at the press, not
// here, because the window may have moved by then.
ui::RowActionButton* HostSection::allowButton(PermissionGuide::Pane pane, ui::ScreenAnchor& anchor) {
  auto* button = new ui::RowActionButton(remoteText("hostAllow"), QStringLiteral("arrow.up.forward"),
                                         [this, pane, &anchor] {
                                           // Where the button is now: the guide opens beside it.
                                           model_->showPermissionGuide(pane, anchor.screenFrame());
                                         });
  ui::screenAnchor(button, anchor);
  return button;
}

// Makes a new button at each call, since a widget can sit in only one of the rows that offer a
// retry.
ui::RowActionButton* HostSection::retryButton() {
  return new ui::RowActionButton(remoteText("hostRetry"), QStringLiteral("arrow.clockwise"),
                                 [this] { model_->restart(); });
}

void HostSection::updateSwitch() {
  switch_->setOn(model_->isOn());
}

void HostSection::updateStatus() {
  using Case = HostModel::Phase::Case;
  const HostModel& m = *model_;
  const Case phase = m.phase().value;
  const bool on = m.isOn();
  // The phase has one value, so at most one of the rows tied to it shows at a time. The rows for
  // control and stuck capture are judged separately and can appear beside it.
  screenRecording_->setVisible(on && phase == Case::needsScreenRecording);
  noNetwork_->setVisible(on && phase == Case::noNetwork);
  failed_->setVisible(on && phase == Case::failed);
  // Failing to read the paired devices is the keyring's doing: say so.
  const std::optional<platform::KeychainStatus> unreadable = m.pairs().loadProblem();
  // Set at each update, so an earlier keyring reason is cleared when the next failure has another
  // cause.
  failed_->setSubtitle(unreadable && !m.pairs().isLoaded() ? std::optional(KeychainWords::retry(*unreadable))
                                                           : std::nullopt);
  // Loading alone shows nothing; the row appears only while the keychain is asking.
  keyring_->setVisible(on && phase == Case::loading && m.keychain().isAsking());
  // Control that this desktop never offers is not asked for: the section says so instead.
  accessibility_->setVisible(on && !m.hasControlPermission() && m.controlOffered());
  // With control not offered only this row shows; with it offered but not permitted, only the
  // accessibility row; with both given, neither.
  viewOnly_->setVisible(on && !m.controlOffered());
  captureStuck_->setVisible(on && m.isCaptureStuck());
  // Setting this button's own flag leaves a disabled window's disabling in
  // force: both have to allow it.
  addDevice_->setEnabled(phase == Case::ready && !m.isCaptureStuck());
}

void HostSection::updateNote() {
  const HostModel& m = *model_;
  // Needs the permission to be there while the session does not allow input, which is why reports
  // of either value lead here.
  note_->setVisible(m.hasControlPermission() && m.sessionAllowsInput() == false);
}

void HostSection::updatePairingNote() {
  const HostModel& m = *model_;
  const std::optional<platform::KeychainStatus> notSaved = m.pairs().saveProblem();
  // The text changes only when there is a problem to name; otherwise the note is hidden with its
  // old text.
  if (notSaved) pairingNote_->setText(KeychainWords::pairingNotSaved(*notSaved, KeychainWords::Side::host));
  pairingNote_->setVisible(m.isOn() && notSaved.has_value());
}

// Rows that have been deleted meanwhile leave null pointers in the list and are skipped, so the
// result holds live rows in the order of the records.
std::vector<ui::MacFormRow*> HostSection::deviceRows() const {
  std::vector<ui::MacFormRow*> rows;
  for (const QPointer<ui::MacFormRow>& row : devices_)
    if (row) rows.push_back(row);
  return rows;
}

void HostSection::updateDevices() {
  // A row's own button may have started this (removing its device): the old
  // rows leave the card now and are deleted once that press is over.
  for (const QPointer<ui::MacFormRow>& row : devices_) {
    if (!row) continue;
    row->hide();
    // Without a parent nothing else would delete the row, so the deleteLater that follows is what
    // frees it.
    row->setParent(nullptr);
    row->deleteLater();
  }
  // Emptied at once, so another update before the deferred deletion does not handle the old rows
  // again.
  devices_.clear();

  using Case = HostModel::Phase::Case;
  const HostModel& m = *model_;
  const std::vector<MacPairRecord>& records = m.pairs().records();
  for (const MacPairRecord& record : records) {
    ui::MacFormRow* row = deviceRow(record);
    section_->addRow(row);
    // Shown now, not at the layout's next turn: the card counts it at once.
    row->show();
    devices_.emplace_back(row);
  }
  const Case phase = m.phase().value;
  // While the devices are being read there is nothing to say about them yet.
  noDevices_->setVisible(records.empty() && m.isOn() && phase != Case::noNetwork && phase != Case::failed &&
                         phase != Case::loading);
}

ui::MacFormRow* HostSection::deviceRow(const MacPairRecord& record) {
  const HostModel& m = *model_;
  const std::optional<HostModel::Connection> connection = m.connection(record);
  QString subtitle;
  if (!connection) {
    // A connected device counts as controlling only if all three conditions hold. One that
    // controls and may send input still reads as viewing while trust is missing.
    subtitle = remoteText("hostDeviceNotConnected");
  } else if (connection->controls && connection->allowsInput && m.trust().isTrusted()) {
    subtitle = remoteText("hostDeviceControlling");
  } else {
    subtitle = remoteText("hostDeviceViewing");
  }

  auto* buttons = new QWidget;
  auto* line = new QHBoxLayout(buttons);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->setAlignment(Qt::AlignVCenter);
  if (connection) {
    // The connection is copied into the handler, because the local value is gone by the time the
    // button is pressed. A device that is not connected gets only the remove button.
    line->addWidget(
        new ui::RowActionButton(remoteText("hostDisconnectDevice"), QStringLiteral("stop.fill"),
                                [this, connection = *connection] { model_->disconnect(connection); }));
  }
  // Holds its own copy of the record, since the model's list may have changed before the press.
  line->addWidget(new ui::RowActionButton(remoteText("hostRemoveDevice"), QStringLiteral("minus"),
                                          [this, record] { removeDevice(*model_, record); }));

  const PairedDeviceLook look = pairedDeviceLook(record.kind, record.form);
  return new ui::MacFormRow(pairedDeviceTitle(record), subtitle,
                            new ui::MacFormPicture(look.symbol, look.name), buttons);
}

}  // namespace velmoria
