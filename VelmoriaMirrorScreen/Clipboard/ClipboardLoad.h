#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirrorScreen/Clipboard/PastedItems.h"
#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria::screen {

using ClipboardLoadResult = Result<MirrorClipboardValue, MirrorViewerClipboardError>;

// One running load of pasted items; cancelling it keeps a load that has not
// started its work from doing it and from reporting.
class ClipboardLoad {
 public:
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_ = false;
};

// The largest text sent, in UTF-8 bytes.
inline constexpr qsizetype maxClipboardTextBytes = 65'536;

// Reads what is pasted with `read` and turns it into one clipboard value, on
// a worker thread: the text when there is one (tooLarge over 65,536 UTF-8
// bytes), else the image prepared as PNG; neither gives denied. A read that
// fails gives tooLarge for data over the limits, unavailable without an X
// server and denied otherwise. `completion` runs on that worker thread.
std::shared_ptr<ClipboardLoad> loadClipboardValue(PastedItemsReader read,
                                                  std::function<void(ClipboardLoadResult)> completion);

// The reader of this computer's clipboard (the X CLIPBOARD selection on
// $DISPLAY), through an X connection of its own for each read.
PastedItemsReader clipboardReader();

}  // namespace velmoria::screen
