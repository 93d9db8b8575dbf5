#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

#include "VelmoriaPlatform/Support/Observation.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velmoria {

class HostModel;
class QRImage;

// The sheet shown while this computer waits for a new device: the
// invitation link as a QR code (a spinner until the link is there), a button
// that copies the link and one that cancels. Window-modal over its parent;
// Escape cancels. Follows the host model's phase.
class AddDeviceSheet : public QDialog {
  Q_OBJECT

 public:
  // The link the main window copied last, if any.
  using CopiedLink = std::function<std::optional<QUrl>()>;
  using Copy = std::function<void(const QUrl&)>;
  using Cancel = std::function<void()>;

  AddDeviceSheet(HostModel& model, CopiedLink copiedLink, Copy copy, Cancel cancel,
                 QWidget* parent = nullptr);
  ~AddDeviceSheet() override;

  // The link the sheet shows, when the host model waits with one.
  std::optional<QUrl> waitingLink() const;
  // Reads the phase and the copied link again (after the copied link changed
  // elsewhere).
  void refresh();

  // The cancel button and Escape: hides the sheet and ends adding.
  void reject() override;

 protected:
  // The canvas colour behind the content, in the sheet's appearance.
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void copyLink();

  HostModel& model_;
  CopiedLink copiedLink_;
  Copy copy_;
  Cancel cancel_;
  ObservationSubscription phaseSubscription_;

  QStackedWidget* picture_ = nullptr;
  QRImage* code_ = nullptr;
  QPushButton* copyButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace velmoria
