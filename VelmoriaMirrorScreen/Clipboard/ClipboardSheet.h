#pragma once

#include <QDialog>

#include <memory>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheetTransfer.h"
#include "VelmoriaMirrorScreen/Support/DisplayWatch.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

class QClipboard;
class QLabel;
class QPushButton;
class QGroupBox;

namespace velmoria::screen {

class LargeSpinner;

// The window-modal clipboard sheet: sends this computer's clipboard (its
// text, else one image) to the remote computer, or fetches the remote
// clipboard into this one's, one exchange at a time, with a status line.
// Each presentation has its own model; closing it, by its close button or by
// going away in any other way, cancels what runs.
class ClipboardSheet : public QDialog {
  Q_OBJECT
 public:
  ClipboardSheet(std::shared_ptr<MirrorDisplay> display, const QString& macName, QWidget* parent = nullptr,
                 QClipboard* clipboard = nullptr);
  ~ClipboardSheet() override;

  // The close button: closes the model, then the dialog.
  void dismiss();

  ClipboardSheetTransfer& transfer() { return *transfer_; }
  // The status line's text (empty when there is none), for tests.
  QString statusText() const;
  QPushButton* sendButton() const { return send_; }
  QPushButton* fetchButton() const { return fetch_; }

 protected:
  void done(int result) override;

 private:
  void refresh();
  void usableChanged();

  std::weak_ptr<MirrorDisplay> display_;
  std::shared_ptr<MirrorDisplay> strongDisplay_;  // the sheet reads it while it stands
  QClipboard* clipboard_;
  class PasteboardChangeCount* changeCount_;
  ClipboardSheetTransfer* transfer_;
  QGroupBox* sendSection_;
  QWidget* fetchSection_;
  QPushButton* send_;
  QPushButton* fetch_;
  QLabel* status_;
  LargeSpinner* working_;
  bool lastUsable_ = false;
  DisplayWatch watch_;
};

}  // namespace velmoria::screen
