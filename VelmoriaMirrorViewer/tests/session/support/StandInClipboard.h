#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "VelmoriaMirror/Clipboard/MirrorClipboardMessage.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"

namespace velmoria::sessiontest {

// The host's end of clipboard transfers, made of the protocol library's
// transfer and receiver: takes a push chunk by chunk, serves its value to a
// pull. Used on one queue; the value and `answers` may be set from any thread.
class StandInClipboard {
 public:
  using Reply = std::function<void(MirrorClipboardMessage message)>;

  void handle(const MirrorClipboardMessage& message, const Reply& reply);

  // What a pull finds (none: empty).
  void serve(std::optional<MirrorClipboardValue> value);
  // A silent host records and answers nothing.
  void setAnswers(bool answers);

  // Every message from the viewer, and every value a push completed.
  viewertest::Recorder<MirrorClipboardMessage> received;
  viewertest::Recorder<MirrorClipboardValue> written;

 private:
  std::mutex mutex_;  // guards value_ and answers_
  std::optional<MirrorClipboardValue> value_;
  bool answers_ = true;
  // On the host queue only.
  MirrorClipboardReceiver receiver_;
  MirrorClipboardTransfer serving_;
};

}  // namespace velmoria::sessiontest
