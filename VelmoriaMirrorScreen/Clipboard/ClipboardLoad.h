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

// Turns pasted items into one clipboard value on a worker thread: the text
// when there is one (tooLarge over 65,536 UTF-8 bytes), else the first image
// prepared as PNG. `completion` runs on that worker thread. With neither text
// nor image it runs at once, on the caller's thread, with denied, and no load
// is returned.
std::shared_ptr<ClipboardLoad> loadClipboardValue(PastedItems items,
                                                  std::function<void(ClipboardLoadResult)> completion);

}  // namespace velmoria::screen
