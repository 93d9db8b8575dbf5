#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "VelmoriaMirror/Clipboard/MirrorClipboardContent.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"

namespace velmoria {

// How a host clipboard session reaches the host's pasteboard. Calls block
// (on other clients and on image coding) and belong on the session's
// clipboard worker queue, except changeCount().
class MirrorHostClipboard {
 public:
  virtual ~MirrorHostClipboard() = default;

  // The pasteboard's name: the X selection, "CLIPBOARD" for the general one.
  virtual const std::string& name() const = 0;

  // The pasteboard's change count now; what write() compares against.
  virtual std::int64_t changeCount() const = 0;

  // The current contents as one value, or none when nothing can be sent.
  // Throws MirrorClipboardRejection (denied or tooLarge).
  virtual std::optional<MirrorClipboardValue> read() const = 0;

  // Puts `value` on the pasteboard unless it changed since
  // `expectedChangeCount` or `isCurrent` (asked before anything is touched)
  // says the caller no longer wants it. Always written, changed, writeFailed
  // or denied.
  virtual MirrorClipboardContent write(const MirrorClipboardValue& value, std::int64_t expectedChangeCount,
                                       const std::function<bool()>& isCurrent) const = 0;
};

}  // namespace velmoria
