#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardMessage.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The viewer's side of clipboard sync with one host: one transfer at a time,
// pushing a value (text or PNG) to the host or pulling the host's clipboard,
// in the chunked clipboard messages, which the viewer session carries inside
// frame acknowledgements.
//
// The right to exchange is a revision behind a lock: every time the viewer
// loses it (input disallowed, a cancel, close) a new revision is drawn, and a
// transfer dies once the revision it started under is no longer current with
// input allowed. Each message the viewer sends for a transfer restarts the
// idle deadline; the host's messages do not.
//
// Every operation returns at once and may be called from any thread; the work
// runs on the session's queue, where completions and capability reports are
// called. Closures it hands out hold it weakly.
class ViewerClipboardSession : public std::enable_shared_from_this<ViewerClipboardSession> {
 public:
  // What the host said about serving this viewer's clipboard requests.
  enum class HostCapability : std::uint8_t { available, revoked };

  using Seconds = std::chrono::duration<double>;
  // The channel's own completion type: success once the message was
  // written, or the error that stopped it.
  using SendCompletion = std::function<void(Result<void, platform::NetError> result)>;
  // Sends one clipboard message to the host; the completion (empty when the
  // outcome does not matter) runs once the message was written or failed, on
  // any thread, or never when the message could not be sent at all.
  using Send = std::function<void(MirrorClipboardMessage message, SendCompletion completion)>;
  using CapabilityChanged = std::function<void(HostCapability capability)>;
  // Success: none after a push, the value after a pull.
  using Outcome = Result<std::optional<MirrorClipboardValue>, MirrorViewerClipboardError>;
  using Completion = std::function<void(Outcome outcome)>;
  // Runs `work` on the session's queue after `delay`; the returned function
  // cancels it. Replaced by tests to fire the idle deadline by hand.
  using Cancel = std::function<void()>;
  using Schedule = std::function<Cancel(Seconds delay, std::function<void()> work)>;

  // `queue` is the session's own ("mirror.viewer.clipboard"). Without
  // `schedule` the deadline runs on `queue`.
  static std::shared_ptr<ViewerClipboardSession> create(
      std::shared_ptr<platform::DispatchQueue> queue,
      Seconds idleTimeout = MirrorClipboardMessage::idleTimeout, Schedule schedule = nullptr);

  ViewerClipboardSession(const ViewerClipboardSession&) = delete;
  ViewerClipboardSession& operator=(const ViewerClipboardSession&) = delete;

  // Installs the way to the host, unless closed. Called by the viewer
  // session once its channel is attached.
  void attach(Send send, CapabilityChanged capabilityChanged);
  // Whether the viewer may give input (holds control). Losing it aborts the
  // transfer in flight with unavailable; regaining it revives nothing.
  void setAllowsInput(bool allowed);
  // Pushes `value` to the host, or pulls the host's clipboard when none.
  // `completion` is called exactly once, on the queue.
  void exchange(std::optional<MirrorClipboardValue> value, Completion completion);
  // A clipboard message from the host.
  void handle(MirrorClipboardMessage message);
  // The host took control away: the capability is no longer known (until
  // the host announces it again) and the transfer in flight is aborted.
  void revoke();
  // Aborts the transfer in flight with unavailable (the host is told);
  // a transfer started after the cancel is not touched.
  void cancel();
  // Final: completes the transfer in flight with disconnected, sends
  // nothing more and reports nothing more.
  void close();

 private:
  struct Authorization {
    bool allowsInput = false;
    std::uint64_t revision = 0;
  };
  struct Uploading {
    MirrorClipboardTransfer transfer;
    std::optional<std::uint32_t> nextOffset;  // none once the last chunk went out
  };
  struct Downloading {
    MirrorClipboardReceiver receiver;
  };
  struct Operation {
    std::uint32_t id = 0;
    std::uint64_t revision = 0;
    std::variant<Uploading, Downloading> progress;
    Completion complete;
  };

  ViewerClipboardSession(std::shared_ptr<platform::DispatchQueue> queue, Seconds idleTimeout,
                         Schedule schedule);

  // On the queue.
  void start(std::optional<std::uint64_t> revision, std::optional<MirrorClipboardValue> value,
             Completion completion);
  void sendChunk(std::uint32_t offset);
  void sendArmed(std::uint32_t id, MirrorClipboardMessage message);
  void deadlinePassed(std::uint32_t id);
  void sendFailed(std::uint32_t id);
  void handleMessage(const MirrorClipboardMessage& message);
  void handleCapability(bool allowsInput);
  void handleContent(std::uint32_t id, const MirrorClipboardContent& result);
  void handleChunk(const MirrorClipboardChunk& chunk);
  void handleNext(const MirrorClipboardMessage::Next& next);
  // Aborts the operation in flight unless it belongs to the current
  // revision with input allowed.
  void abortIfRevoked();
  void abort(MirrorViewerClipboardError error);
  void finish(Outcome outcome);
  bool isCurrent(std::uint64_t revision) const;  // takes the lock
  std::uint64_t drawRevision();                  // under the lock

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const Seconds idleTimeout_;
  const Schedule schedule_;

  mutable std::mutex authorizationMutex_;
  Authorization authorization_;       // guarded by authorizationMutex_
  std::uint64_t revisionsDrawn_ = 0;  // guarded by authorizationMutex_

  // On the queue only.
  Send send_;
  CapabilityChanged capabilityChanged_;
  std::uint32_t lastID_ = 0;
  std::optional<Operation> operation_;
  Cancel deadline_;
  std::optional<HostCapability> hostCapability_;
  bool closed_ = false;
};

}  // namespace velmoria
