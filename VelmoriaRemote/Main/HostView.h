#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria::ui {
class FormWindow;
class FormWindowSurface;
class MacFormStack;
}  // namespace velmoria::ui

namespace velmoria {

class HostModel;
class HostSection;
class OtherMacs;
class OtherMacsSection;
class WindowActions;
struct MacPairRecord;
struct MirrorDevicePair;

// The content of the main window: one scrolling column of form cards (the
// other computers, this computer's sharing, the general settings handed in),
// sized to its content through a form window 460 wide, and the two sheets
// over it: the add-device sheet, which follows the host model's phase, and
// the add-computer sheet. Main thread only.
class HostView : public QWidget {
  Q_OBJECT

 public:
  // The invitation link this window last put on the clipboard, and the text
  // it wrote there.
  struct CopiedLink {
    QUrl link;
    QString text;

    bool operator==(const CopiedLink&) const = default;
  };

  // The clipboard type that tells clipboard managers and history tools to
  // keep nothing of the link (it holds the invitation's secret).
  static constexpr const char* concealedType = "x-kde-passwordManagerHint";

  // `general` (may be null) becomes the third block; the view owns it.
  HostView(std::shared_ptr<HostModel> model, std::shared_ptr<OtherMacs> others, WindowActions& windows,
           QWidget* general, QWidget* parent = nullptr);
  ~HostView() override;

  // The add-device sheet's copy button: the link goes on the clipboard,
  // marked as concealed.
  void copyLink(const QUrl& link);
  // On every phase change: takes the link off the clipboard when the
  // clipboard still holds exactly what copyLink() put there.
  void forgetCopiedLink();
  // The add-device sheet's cancel, and its closing: ends adding while an
  // invitation is being opened or shown.
  void cancelLink();
  void removeDevice(const MacPairRecord& record);
  // A saved computer's view button: shows it in the viewer window.
  void viewMac(const MirrorDevicePair& pair);
  // The add-computer sheet's open action.
  void openPastedLink(const std::optional<QUrl>& link);
  void setAddingMac(bool adding);

  const std::optional<CopiedLink>& copied() const { return copied_; }
  bool addingMac() const { return addingMac_; }
  QDialog* addDeviceSheet() const { return addDeviceSheet_; }
  QDialog* addMacSheet() const { return addMacSheet_; }
  ui::FormWindow* windowSize() const { return windowSize_; }
  ui::FormWindowSurface* surface() const { return surface_; }
  ui::MacFormStack* stack() const { return stack_; }
  OtherMacsSection* otherMacsSection() const { return otherMacs_; }
  HostSection* hostSection() const { return host_; }

  static constexpr double formWidth = 460;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void phaseChanged();
  void updateAddDeviceSheet();
  void presentAddDeviceSheet();
  void addDeviceSheetClosed(QDialog* sheet);
  void presentAddMacSheet();
  void addMacSheetClosed(QDialog* sheet);

  const std::shared_ptr<HostModel> model_;
  const std::shared_ptr<OtherMacs> others_;
  WindowActions& windows_;
  std::optional<CopiedLink> copied_;
  bool addingMac_ = false;

  ui::FormWindow* windowSize_;
  ui::FormWindowSurface* surface_;
  ui::MacFormStack* stack_;
  OtherMacsSection* otherMacs_;
  HostSection* host_;
  QPointer<QDialog> addDeviceSheet_;
  QPointer<QDialog> addMacSheet_;

  std::vector<ObservationSubscription> subscriptions_;
};

}  // namespace velmoria
