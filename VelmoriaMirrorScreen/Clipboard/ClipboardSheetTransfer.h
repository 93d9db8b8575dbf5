#pragma once

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirrorScreen/Clipboard/ClipboardLoad.h"
#include "VelmoriaMirrorScreen/Clipboard/PasteboardItems.h"
#include "VelmoriaMirrorScreen/Clipboard/PastedItems.h"
#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria::screen {

// The notice key that tells the user about a failed exchange.
std::string_view clipboardErrorNotice(MirrorViewerClipboardError error);

// The clipboard sheet's model: at most one send or fetch at a time, a busy
// flag while one runs and the notice of the last outcome. Main thread only;
// pasted items are read and loaded on a worker thread and their result comes
// back stamped with the send's id, so a result that is no longer wanted is
// dropped.
class ClipboardSheetTransfer : public QObject {
  Q_OBJECT
 public:
  using ExchangeResult = Result<std::optional<MirrorClipboardValue>, MirrorViewerClipboardError>;
  using Completion = std::function<void(ExchangeResult)>;

  // The three ways to the display controller, fixed for the model's life:
  // whether the clipboard can be used now, one exchange (a value to send, or
  // none to fetch; the completion runs on the main thread), and cancelling the
  // exchange in flight.
  struct Callbacks {
    std::function<bool()> isAvailable;
    std::function<void(std::optional<MirrorClipboardValue>, Completion)> transfer;
    std::function<void()> cancel;
  };

  explicit ClipboardSheetTransfer(Callbacks callbacks, QObject* parent = nullptr);
  ~ClipboardSheetTransfer() override;

  bool busy() const { return busy_; }
  std::optional<std::string_view> notice() const { return notice_; }
  bool isPreparing() const { return preparation_.has_value(); }
  bool isClosed() const { return closed_; }

  // Sends what `read` finds pasted: its text, or else its image as PNG.
  void send(PastedItemsReader read);
  // Fetches the remote clipboard and writes it here through `write`, unless
  // `changeCount` moved while the fetch ran.
  void fetch(std::function<std::uint64_t()> changeCount,
             std::function<void(const std::vector<PasteboardItem>&, bool currentHostOnly)> write);
  // Ends the model for good: a load in progress is cancelled and the exchange
  // in flight is cancelled through the display controller; no completion is
  // handled afterwards. `busy` and `notice` keep their values.
  void close();
  // The clipboard became unusable: a load in progress ends with unavailable.
  void clipboardLost();
  void fail(MirrorViewerClipboardError error);

 signals:
  // `busy` or `notice` changed.
  void changed();

 private:
  void setBusy(bool busy);
  void setNotice(std::string_view key);
  void endPreparation();
  void loaded(QUuid id, ClipboardLoadResult result);

  Callbacks callbacks_;
  bool busy_ = false;
  std::optional<std::string_view> notice_;
  std::optional<QUuid> preparation_;
  std::shared_ptr<ClipboardLoad> load_;
  bool closed_ = false;
};

}  // namespace velmoria::screen
