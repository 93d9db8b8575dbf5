#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "VelmoriaPermissions/PermissionGuide.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaUI/Window/ScreenAnchor.h"

namespace velmoria::ui {
class MacFormNote;
class MacFormRow;
class MacFormSection;
class MacSwitch;
class RowActionButton;
}  // namespace velmoria::ui

namespace velmoria {

class HostModel;
struct MacPairRecord;

// The main window's block about sharing this computer: the sharing switch,
// a row for each reason sharing cannot run (with its fix), a row while the
// keyring waits to be unlocked, the paired devices with their live state,
// the add-device button, the note that control comes with the next
// connection and the note that a pairing could not be saved. It follows the
// host model's observed fields, the paired-device list, the keyring and the
// input trust as they change. Main thread only.
class HostSection : public QWidget {
  Q_OBJECT

 public:
  explicit HostSection(std::shared_ptr<HostModel> model, QWidget* parent = nullptr);
  ~HostSection() override;

  // Forgets a paired device: first from the stored list, then from the
  // running host controller.
  static void removeDevice(HostModel& model, const MacPairRecord& record);

  ui::MacFormSection* section() const { return section_; }
  ui::MacSwitch* sharingSwitch() const { return switch_; }
  ui::RowActionButton* addDeviceButton() const { return addDevice_; }
  ui::MacFormNote* note() const { return note_; }
  // Why the last pairing could not be saved, while it holds.
  ui::MacFormNote* pairingNote() const { return pairingNote_; }
  // The status rows, in their order; each hidden unless its condition holds.
  ui::MacFormRow* screenRecordingRow() const { return screenRecording_; }
  ui::MacFormRow* noNetworkRow() const { return noNetwork_; }
  ui::MacFormRow* failedRow() const { return failed_; }
  ui::MacFormRow* keyringRow() const { return keyring_; }
  ui::MacFormRow* accessibilityRow() const { return accessibility_; }
  ui::MacFormRow* captureStuckRow() const { return captureStuck_; }
  ui::MacFormRow* viewOnlyRow() const { return viewOnly_; }
  ui::MacFormRow* noDevicesRow() const { return noDevices_; }
  // One row per paired device, in the list's order.
  std::vector<ui::MacFormRow*> deviceRows() const;

  ui::ScreenAnchor& screenRecordingButton() { return screenRecordingButton_; }
  ui::ScreenAnchor& accessibilityButton() { return accessibilityButton_; }

 private:
  ui::MacFormRow* statusRow(const char* title, const char* detail, const char* symbol, QWidget* trailing);
  ui::RowActionButton* allowButton(PermissionGuide::Pane pane, ui::ScreenAnchor& anchor);
  ui::RowActionButton* retryButton();
  ui::MacFormRow* deviceRow(const MacPairRecord& record);

  void updateSwitch();
  void updateStatus();
  void updateNote();
  void updatePairingNote();
  void updateDevices();

  const std::shared_ptr<HostModel> model_;
  ui::ScreenAnchor screenRecordingButton_;
  ui::ScreenAnchor accessibilityButton_;

  ui::MacFormSection* section_;
  ui::MacSwitch* switch_;
  ui::RowActionButton* addDevice_;
  ui::MacFormRow* screenRecording_;
  ui::MacFormRow* noNetwork_;
  ui::MacFormRow* failed_;
  ui::MacFormRow* keyring_;
  ui::MacFormRow* accessibility_;
  ui::MacFormRow* captureStuck_;
  ui::MacFormRow* viewOnly_;
  ui::MacFormRow* noDevices_;
  ui::MacFormNote* note_;
  ui::MacFormNote* pairingNote_;
  std::vector<QPointer<ui::MacFormRow>> devices_;

  std::vector<ObservationSubscription> subscriptions_;
};

}  // namespace velmoria
