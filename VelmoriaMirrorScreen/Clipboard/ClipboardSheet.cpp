/*
 * Builds the clipboard dialog and keeps its buttons and status line in step with a transfer model
 * and the display. Button clicks start a send or fetch on the model, which reaches the display
 * through three weakly bound callbacks. Both the model's changed signal and the watched role and
 * capability lead to one refresh, which works out the whole visible state anew. Every way out
 * closes the model, and closing it twice is harmless.
 */
#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheet.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardImagePreparation.h"
#include "VelmoriaMirrorScreen/Status/LargeSpinner.h"
#include "VelmoriaMirrorScreen/Support/SymbolIcon.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"
#include "VelmoriaUI/Window/QuitShortcut.h"

namespace velmoria::screen {

namespace {

// The model reaches the display controller only weakly.
ClipboardSheetTransfer::Callbacks callbacksFor(const std::weak_ptr<MirrorDisplay>& weak) {
  return {
      [weak] {
        const auto display = weak.lock();
        return display && display->canUseClipboard();
      },
      [weak](std::optional<MirrorClipboardValue> value, ClipboardSheetTransfer::Completion completion) {
        const auto display = weak.lock();
        // With the display gone the completion is still called, at once and from inside transfer;
        // otherwise the model would stay busy for good.
        if (!display)
          return completion(
              ClipboardSheetTransfer::ExchangeResult::failure(MirrorViewerClipboardError::disconnected));
        display->exchangeClipboard(std::move(value), std::move(completion));
      },
      [weak] {
        if (const auto display = weak.lock()) display->cancelClipboard();
      },
  };
}

}  // namespace

ClipboardSheet::ClipboardSheet(std::shared_ptr<MirrorDisplay> display, const QString& macName,
                               QWidget* parent, QClipboard* clipboard)
    : QDialog(parent),
      display_(display),
      strongDisplay_(std::move(display)),
      clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {
  // Has to happen here on the main thread, before a send can decode an image on a worker.
  allowClipboardImageAllocations();
  setWindowModality(Qt::WindowModal);
  setWindowTitle(macName);
  ui::addQuitShortcut(*this);
  changeCount_ = new PasteboardChangeCount(clipboard_, this);
  transfer_ = new ClipboardSheetTransfer(callbacksFor(display_), this);

  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(macName, this);
  title->setTextFormat(Qt::PlainText);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  sendSection_ = new QGroupBox(screenText("clipboardSend"), this);
  auto* sendLayout = new QVBoxLayout(sendSection_);
  send_ = new QPushButton(screenText("clipboardSend"), sendSection_);
  send_->setAccessibleName(screenText("clipboardSend"));
  sendLayout->addWidget(send_);
  layout->addWidget(sendSection_);
  connect(send_, &QPushButton::clicked, this, [this] {
    // Text first, else the first image, read from this computer's clipboard
    // now, off the main thread: its owner may be slow to answer.
    transfer_->send(clipboardReader());
  });

  fetchSection_ = new QGroupBox(this);
  auto* fetchLayout = new QVBoxLayout(fetchSection_);
  fetch_ = new QPushButton(symbolIcon(QStringLiteral("arrow.down.doc")), screenText("clipboardFetch"),
                           fetchSection_);
  fetchLayout->addWidget(fetch_);
  layout->addWidget(fetchSection_);
  connect(fetch_, &QPushButton::clicked, this, [this] {
    // Copied to a local so that the write function holds the clipboard and not the sheet, since a
    // fetch can finish after the sheet is gone. The model checks that it is still alive and open
    // before it calls either function.
    QClipboard* clipboard = clipboard_;
    transfer_->fetch([count = changeCount_] { return count->value(); },
                     [clipboard](const std::vector<PasteboardItem>& items, bool currentHostOnly) {
                       writePasteboardItems(items, currentHostOnly, clipboard);
                     });
  });

  auto* statusRow = new QHBoxLayout;
  working_ = new LargeSpinner(this, 16);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  statusRow->addWidget(working_);
  statusRow->addWidget(status_, 1);
  layout->addLayout(statusRow);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(screenText("clipboardClose"), QDialogButtonBox::RejectRole);
  close->setIcon(symbolIcon(QStringLiteral("xmark")));
  connect(close, &QPushButton::clicked, this, [this] { dismiss(); });
  layout->addWidget(buttons);

  connect(transfer_, &ClipboardSheetTransfer::changed, this, [this] { refresh(); });
  // Recorded before watching starts, so that the first change is compared with the real state and
  // not with the default false.
  lastUsable_ = strongDisplay_->canUseClipboard();
  watch_.watch([this] { usableChanged(); }, strongDisplay_->role(), strongDisplay_->clipboardCapability());
  refresh();
}

ClipboardSheet::~ClipboardSheet() {
  // Stops change calls into a sheet that is being torn down. The model is closed next, while
  // strongDisplay_ still keeps the display alive for the cancel callback; as a QObject child the
  // model itself is deleted only after the sheet's members are gone.
  watch_.clear();
  transfer_->close();
}

void ClipboardSheet::dismiss() {
  transfer_->close();
  // Leads to done, which closes the model a second time without effect.
  reject();
}

// QDialog brings accept, reject and the Escape key through here, so they need no handling of their
// own.
void ClipboardSheet::done(int result) {
  // Going away for any reason ends the model.
  transfer_->close();
  QDialog::done(result);
}

void ClipboardSheet::usableChanged() {
  const bool usable = strongDisplay_->canUseClipboard();
  // Only a real switch counts. A role change that leaves the clipboard usable just refreshes,
  // while going from usable to unusable also ends a load that is still preparing.
  if (usable != lastUsable_) {
    lastUsable_ = usable;
    if (!usable) transfer_->clipboardLost();
  }
  refresh();
}

void ClipboardSheet::refresh() {
  const bool usable = strongDisplay_->canUseClipboard();
  // Both sections share one condition, so a running send blocks fetch as well as a second send.
  const bool enabled = usable && !transfer_->busy();
  sendSection_->setEnabled(enabled);
  fetchSection_->setEnabled(enabled);

  QString text;
  bool progress = false;
  // The order sets the priority. Revoked permission hides even a running exchange and its spinner,
  // and the last notice wins over the general unavailable text, so "clipboardSent" stays visible
  // if the clipboard becomes unusable afterwards.
  if (strongDisplay_->isClipboardRevoked()) {
    text = screenText("clipboardPermissionRevokedMessage");
  } else if (transfer_->busy()) {
    text = screenText("clipboardWorking");
    progress = true;
  } else if (const auto notice = transfer_->notice()) {
    text = screenText(*notice);
  } else if (!usable) {
    text = screenText("clipboardUnavailable");
  }
  status_->setText(text);
  status_->setAccessibleName(text);
  working_->setVisible(progress);
}

QString ClipboardSheet::statusText() const {
  return status_->text();
}

}  // namespace velmoria::screen
