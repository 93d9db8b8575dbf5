#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardContent.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardMessage.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"
#include "VelmoriaMirrorHost/Clipboard/MirrorHostClipboard.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// The host's end of clipboard exchange with one viewer: tells the viewer
// whether exchange is available (capability), writes what the viewer puts
// to the host's pasteboard and serves the pasteboard to the viewer's
// requests, one operation at a time. Every message goes out as
// MirrorMessage::clipboard (a frame acknowledgement that carries it).
//
// Exchange is advertised while the viewer holds control, the session may
// post input and the input permission holds; the permission is asked again
// every second while advertised and before each step of an operation.
// An operation makes no progress for `idleTimeout`, or one of its sends
// fails: the viewer is told denied. Messages that fit no operation are
// dropped without an answer.
//
// Everything runs on `queue` (the host session's): every call is made there
// and every timer, deadline and send completion comes back there. Only the
// pasteboard work runs on `worker`, one job at a time; a job reaches back to
// `queue` only to ask whether its operation is still current (synchronously)
// and to deliver its result (asynchronously), holding this object weakly
// and locking it there alone, so that it always ends on `queue`. A job whose
// operation ended meanwhile keeps new operations out (they are answered
// denied) until it has finished, and its result is dropped.
class HostClipboardSession : public std::enable_shared_from_this<HostClipboardSession> {
 public:
  struct Parts {
    std::shared_ptr<platform::DispatchQueue> queue;   // the host session's ("mirror.host")
    std::shared_ptr<platform::DispatchQueue> worker;  // "mirror.host.clipboard", this session's own
    std::shared_ptr<const MirrorHostClipboard> board;
    bool allowsInput = false;                  // the host session has an input sink
    std::function<bool()> hasInputPermission;  // none: never
    std::chrono::duration<double> idleTimeout = MirrorClipboardMessage::idleTimeout;
    MirrorSessionTimers timers;  // none: the queue's own
  };

  static std::shared_ptr<HostClipboardSession> create(Parts parts);

  // Destroyed on the queue only: a debug build stops otherwise.
  ~HostClipboardSession();
  HostClipboardSession(const HostClipboardSession&) = delete;
  HostClipboardSession& operator=(const HostClipboardSession&) = delete;

  // The adopted connection, held weakly; the session then calls advertise().
  void setChannel(const std::shared_ptr<MirrorHostChannel>& channel);
  // Computes and announces availability (sent on every call).
  void advertise();
  // On every change of control: losing it revokes exchange and denies the
  // operation in flight; regaining it advertises again.
  void setControlled(bool controlled);
  // The clipboard part of a frame acknowledgement from the viewer.
  void handle(const MirrorClipboardMessage& message);
  // The session stops: nothing is sent from now on.
  void detach();

  // Read on the queue.
  bool isWorkerBusy() const { return workerBusy_; }

 private:
  struct Operation {
    std::uint32_t id = 0;
    std::uint64_t token = 0;  // fresh for every operation; decides what is still current
  };
  struct Receiving {
    MirrorClipboardReceiver receiver;
    std::int64_t changeCount = 0;
  };
  struct Sending {
    MirrorClipboardTransfer transfer;
    std::uint32_t offset = 0;
  };
  struct Working {};
  using Progress = std::variant<Receiving, Sending, Working>;

  // What a worker job hands back.
  struct StillReceiving {
    MirrorClipboardReceiver receiver;
    std::int64_t changeCount = 0;
    std::uint32_t offset = 0;
  };
  struct Read {
    MirrorClipboardTransfer transfer;
  };
  struct Answer {  // written, or rejected: the answer to send
    MirrorClipboardContent content;
  };
  using WorkerResult = std::variant<StillReceiving, Read, Answer>;
  using IsCurrent = std::function<bool()>;
  using Job = std::function<WorkerResult(const IsCurrent& isCurrent)>;

  explicit HostClipboardSession(Parts parts);

  bool recheckPermission();
  std::optional<Operation> begin(std::uint32_t id);
  void clearActive();
  void runOnWorker(const Operation& operation, Job job);
  bool isCurrent(const Operation& operation);
  void finish(const Operation& operation, WorkerResult result);
  void sendNextChunk(const MirrorClipboardTransfer& transfer, std::uint32_t offset);
  void handlePut(std::uint32_t id, const MirrorClipboardChunk& chunk);
  void handleNext(const MirrorClipboardMessage::Next& next);
  void revoke();
  void send(MirrorClipboardMessage message);
  void sendArmed(const Operation& operation, MirrorClipboardMessage message);
  void armDeadline(const Operation& operation);
  void expire(const Operation& operation);
  void stopPermissionTimer();

  Job readJob() const;
  Job receiveJob(MirrorClipboardReceiver receiver, MirrorClipboardChunk chunk,
                 std::int64_t changeCount) const;

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<platform::DispatchQueue> worker_;
  const std::shared_ptr<const MirrorHostClipboard> board_;
  const bool allowsInput_;
  const std::function<bool()> hasInputPermission_;
  const std::chrono::duration<double> idleTimeout_;
  const MirrorSessionTimers timers_;

  std::weak_ptr<MirrorHostChannel> channel_;  // none before adoption and after detach()
  std::optional<Operation> active_;
  Progress progress_ = Working{};
  std::shared_ptr<MirrorSessionTimer> deadline_;
  std::shared_ptr<MirrorSessionTimer> permissionTimer_;
  bool workerBusy_ = false;
  bool advertisesClipboard_ = false;
  bool controlled_ = true;
  std::uint64_t tokensMade_ = 0;
};

}  // namespace velmoria
