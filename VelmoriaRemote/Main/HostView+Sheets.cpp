/*
 * Builds the two dialogs over the main window and wires their results back into the view. Each
 * dialog is remembered before it is opened, and its finished signal leads to the matching closed
 * handler.
 */
#include <optional>

#include "VelmoriaRemote/Main/HostView.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/Sheets/AddDeviceSheet.h"
#include "VelmoriaRemote/Sheets/AddMacSheet.h"

namespace velmoria {

void HostView::presentAddDeviceSheet() {
  auto* sheet = new AddDeviceSheet(
      *model_,
      [this]() -> std::optional<QUrl> {
        // Asked through the view, so the sheet sees a link copied or forgotten after it was built.
        if (!copied_) return std::nullopt;
        return copied_->link;
      },
      [this](const QUrl& link) { copyLink(link); }, [this] { cancelLink(); }, window());
  addDeviceSheet_ = sheet;
  // However it closes (its cancel, Escape, the phase moving on), the same
  // rule decides whether adding ends.
  connect(sheet, &QDialog::finished, this, [this, sheet] { addDeviceSheetClosed(sheet); });
  sheet->open();
}

void HostView::presentAddMacSheet() {
  auto* sheet = new AddMacSheet(
      *others_, [this](const std::optional<QUrl>& link) { openPastedLink(link); }, window());
  addMacSheet_ = sheet;
  // Also fires when setAddingMac(false) rejects the sheet; the handler's own setAddingMac(false)
  // then returns early.
  connect(sheet, &QDialog::finished, this, [this, sheet] { addMacSheetClosed(sheet); });
  sheet->open();
}

}  // namespace velmoria
