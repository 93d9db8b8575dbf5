/*
 * Runs one clipboard operation at a time as a small state machine on the session's queue, with the
 * slow pasteboard work pushed to a worker queue. handle() turns a viewer message into a new
 * operation or its next step, runOnWorker() sends a job out, and finish() takes the result back
 * and either answers or waits for the viewer. Tokens tie jobs, deadlines and send completions to
 * their operation, so late ones fall away. setChannel() has to come before advertise(), which does
 * nothing without a live channel.
 */
#include "VelmoriaMirrorHost/Clipboard/HostClipboardSession.h"

#include <chrono>
#include <utility>

#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

namespace {

using namespace std::chrono_literals;
using Content = MirrorClipboardContent;
using Message = MirrorClipboardMessage;

constexpr auto permissionInterval = 1s;
constexpr auto permissionLeeway = 100ms;

}  // namespace

std::shared_ptr<HostClipboardSession> HostClipboardSession::create(Parts parts) {
  return std::shared_ptr<HostClipboardSession>(new HostClipboardSession(std::move(parts)));
}

HostClipboardSession::HostClipboardSession(Parts parts)
    : queue_(std::move(parts.queue)),
      worker_(std::move(parts.worker)),
      board_(std::move(parts.board)),
      allowsInput_(parts.allowsInput),
      hasInputPermission_(std::move(parts.hasInputPermission)),
      idleTimeout_(parts.idleTimeout),
      timers_(parts.timers ? std::move(parts.timers) : mirrorDispatchTimers()) {}

HostClipboardSession::~HostClipboardSession() {
  platform::checkDestroyedOnQueue(*queue_, "HostClipboardSession");
}

void HostClipboardSession::setChannel(const std::shared_ptr<MirrorHostChannel>& channel) {
  channel_ = channel;
}

void HostClipboardSession::advertise() {
  if (!channel_.lock()) return;
  // The old timer goes first, so that repeated calls leave one timer running, or none when
  // exchange turns out to be unavailable.
  stopPermissionTimer();
  // hasInputPermission_ is tested before it is called because calling an empty std::function
  // throws.
  advertisesClipboard_ = allowsInput_ && controlled_ && hasInputPermission_ && hasInputPermission_();
  send(Message::capability(advertisesClipboard_));
  if (!advertisesClipboard_) return;
  std::weak_ptr<HostClipboardSession> weak = weak_from_this();
  permissionTimer_ = timers_(queue_, [weak] {
    if (auto self = weak.lock()) self->recheckPermission();
  });
  permissionTimer_->schedule(permissionInterval, std::chrono::nanoseconds(permissionInterval),
                             permissionLeeway);
}

void HostClipboardSession::setControlled(bool controlled) {
  if (controlled == controlled_) return;
  // Stored before the channel check, so that a change made without a channel still counts in the
  // next advertise().
  controlled_ = controlled;
  if (!channel_.lock()) return;
  if (controlled) return advertise();
  revoke();
}

// This check can change state: when permission has just been lost, revoke() answers the active
// operation and clears active_ and progress_. After false, callers must not use pointers into
// progress_ or answer that operation again.
bool HostClipboardSession::recheckPermission() {
  if (!advertisesClipboard_) return false;
  if (hasInputPermission_ && hasInputPermission_()) return true;
  revoke();
  return false;
}

// Exchange is no longer available: the viewer hears so, and the operation
// in flight ends denied.
void HostClipboardSession::revoke() {
  advertisesClipboard_ = false;
  stopPermissionTimer();
  send(Message::capability(false));
  if (active_) {
    // Copied because clearActive() destroys the operation that holds the id.
    const std::uint32_t id = active_->id;
    clearActive();
    send(Message::content(id, Content::denied()));
  }
}

void HostClipboardSession::handle(const MirrorClipboardMessage& message) {
  std::visit(Overloaded{
                 [](const Message::Capability&) {},
                 [this](const Message::Request& request) {
                   if (auto operation = begin(request.id)) runOnWorker(*operation, readJob());
                 },
                 [this](const Message::Put& put) { handlePut(put.id, put.chunk); },
                 [this](const Message::Content& content) {
                   // Only the viewer giving up ends an operation; nothing is answered.
                   if (std::holds_alternative<Content::Denied>(content.result.value) && active_ &&
                       active_->id == content.id) {
                     clearActive();
                   }
                 },
                 [this](const Message::Next& next) { handleNext(next); },
             },
             message.value);
}

void HostClipboardSession::handlePut(std::uint32_t id, const MirrorClipboardChunk& chunk) {
  if (active_ && active_->id == id) {
    // A chunk while the worker runs, or for a request being served, is dropped.
    auto* receiving = std::get_if<Receiving>(&progress_);
    if (!receiving || !recheckPermission()) return;
    // receiveJob() takes the receiver by value, so the job has its own copy before runOnWorker()
    // resets progress_ and destroys this one.
    runOnWorker(*active_, receiveJob(receiving->receiver, chunk, receiving->changeCount));
    return;
  }
  // Only a chunk at offset 0 can open an operation. A later chunk of a put that has already ended
  // is dropped here.
  if (chunk.offset != 0) return;
  const auto operation = begin(id);
  if (!operation) return;
  // The announced total is checked on the first chunk, before any worker run. begin() has already
  // made the operation active, so it must be cleared again.
  if (chunk.totalBytes > maxBytes(chunk.format)) {
    clearActive();
    return send(Message::content(id, Content::tooLarge()));
  }
  // Taken once, at the first chunk, and carried through every later one. A pasteboard change
  // during a long transfer then makes the final write report changed instead of overwriting the
  // newer contents.
  const std::int64_t changeCount = board_->changeCount();
  runOnWorker(*operation, receiveJob(MirrorClipboardReceiver{}, chunk, changeCount));
}

void HostClipboardSession::handleNext(const Message::Next& next) {
  if (!active_ || active_->id != next.id) return;
  auto* sending = std::get_if<Sending>(&progress_);
  // The viewer must ask for exactly the offset where the last chunk ended: after a chunk ending at
  // 4096, a next for 0 or 8192 is dropped.
  if (!sending || sending->offset != next.offset) return;
  if (!recheckPermission()) return;
  // Copied because sendNextChunk() takes a reference and replaces progress_, which owns this
  // transfer.
  const MirrorClipboardTransfer transfer = sending->transfer;
  sendNextChunk(transfer, next.offset);
}

std::optional<HostClipboardSession::Operation> HostClipboardSession::begin(std::uint32_t id) {
  if (active_ && active_->id == id) return std::nullopt;
  // The permission check runs first because it may clear active_. workerBusy_ is asked separately,
  // since an operation can expire while its job is still running.
  if (recheckPermission() && !active_ && !workerBusy_) {
    // Viewers may reuse an id, so the token tells operations apart: if id 7 ran with token 1 and
    // starts again with token 2, a late send failure for token 1 cannot end the new one.
    active_ = Operation{id, ++tokensMade_};
    return active_;
  }
  send(Message::content(id, Content::denied()));
  return std::nullopt;
}

// Leaves workerBusy_ alone: a running job still occupies the worker, and only finish() marks it
// free.
void HostClipboardSession::clearActive() {
  if (deadline_) deadline_->cancel();
  deadline_ = nullptr;
  active_.reset();
  progress_ = Working{};
}

void HostClipboardSession::runOnWorker(const Operation& operation, Job job) {
  progress_ = Working{};
  workerBusy_ = true;
  armDeadline(operation);
  // The job holds the session weakly and locks it only on the session's
  // queue, so that the session always ends there. It holds that queue, which
  // it asks, and its own: a session ending meanwhile then never waits on its
  // queue for the worker while the job waits on that queue.
  std::weak_ptr<HostClipboardSession> weak = weak_from_this();
  worker_->async([weak, queue = queue_, worker = worker_, operation, job = std::move(job)] {
    const IsCurrent isCurrent = [&weak, &queue, operation] {
      return queue->sync([&] {
        const auto self = weak.lock();
        return self && self->isCurrent(operation);
      });
    };
    // The denied answer only fills the result. Wherever isCurrent() fails, no active operation
    // with this token is left, so finish() drops it.
    WorkerResult result = isCurrent() ? job(isCurrent) : WorkerResult(Answer{Content::denied()});
    // Posted even for an ended operation, because finish() has to clear workerBusy_.
    queue->async([weak, operation, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->finish(operation, std::move(result));
    });
  });
}

bool HostClipboardSession::isCurrent(const Operation& operation) {
  return active_ && active_->token == operation.token && recheckPermission();
}

void HostClipboardSession::finish(const Operation& operation, WorkerResult result) {
  // Cleared before the token check; otherwise a dropped result would leave the worker marked busy
  // and every later operation denied.
  workerBusy_ = false;
  if (!active_ || active_->token != operation.token) return;
  // A failed check has answered the viewer itself.
  if (!recheckPermission()) return;
  std::visit(Overloaded{
                 [&](Answer& answer) {
                   clearActive();
                   send(Message::content(operation.id, std::move(answer.content)));
                 },
                 [&](Read& read) { sendNextChunk(read.transfer, 0); },
                 [&](StillReceiving& receiving) {
                   progress_ = Receiving{std::move(receiving.receiver), receiving.changeCount};
                   sendArmed(operation, Message::next(operation.id, receiving.offset));
                 },
             },
             result);
}

void HostClipboardSession::sendNextChunk(const MirrorClipboardTransfer& transfer, std::uint32_t offset) {
  // Copied because clearActive() resets active_ before the answer is built.
  const Operation operation = *active_;
  auto chunk = transfer.chunk(offset);
  if (!chunk) {
    clearActive();
    return send(Message::content(operation.id, Content::denied()));
  }
  // The last chunk ends the operation without waiting for the viewer or for the send to complete,
  // so a value that fits one chunk never enters Sending.
  if (chunk->isLast()) {
    clearActive();
    return send(Message::content(operation.id, Content::chunk(std::move(*chunk))));
  }
  // end() has to be read here, before the next statement moves the chunk away.
  progress_ = Sending{transfer, chunk->end()};
  sendArmed(operation, Message::content(operation.id, Content::chunk(std::move(*chunk))));
}

void HostClipboardSession::detach() {
  // Dropped without a capability or denied message. A job still running finds no active operation
  // when it returns.
  channel_.reset();
  advertisesClipboard_ = false;
  stopPermissionTimer();
  clearActive();
}

void HostClipboardSession::send(MirrorClipboardMessage message) {
  if (auto channel = channel_.lock()) channel->send(MirrorMessage::clipboard(std::move(message)));
}

void HostClipboardSession::sendArmed(const Operation& operation, MirrorClipboardMessage message) {
  // Armed before the channel is looked up, so that the operation still ends by its deadline if the
  // channel is gone. A failed send ends it sooner.
  armDeadline(operation);
  auto channel = channel_.lock();
  if (!channel) return;
  std::weak_ptr<HostClipboardSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  channel->send(MirrorMessage::clipboard(std::move(message)),
                [weak, queue, operation](const Result<void, platform::NetError>& result) {
                  if (result) return;
                  // The completion runs on the channel's queue, which may not be ours.
                  if (auto target = queue.lock()) {
                    target->async([weak, operation] {
                      if (auto self = weak.lock()) self->expire(operation);
                    });
                  }
                });
}

void HostClipboardSession::armDeadline(const Operation& operation) {
  // Replacing the deadline restarts the full idle time at each step, so the limit applies to one
  // step and not to the whole transfer.
  if (deadline_) deadline_->cancel();
  std::weak_ptr<HostClipboardSession> weak = weak_from_this();
  deadline_ = timers_(queue_, [weak, operation] {
    if (auto self = weak.lock()) self->expire(operation);
  });
  deadline_->schedule(std::chrono::duration_cast<std::chrono::nanoseconds>(idleTimeout_));
}

void HostClipboardSession::expire(const Operation& operation) {
  // A deadline or send failure that arrives after its operation ended, or after another took its
  // place, stops here.
  if (!active_ || active_->token != operation.token) return;
  clearActive();
  send(Message::content(operation.id, Content::denied()));
}

void HostClipboardSession::stopPermissionTimer() {
  if (permissionTimer_) permissionTimer_->cancel();
  permissionTimer_ = nullptr;
}

HostClipboardSession::Job HostClipboardSession::readJob() const {
  // Captures the board and not the session, so the job can run after the session is gone. A
  // rejection becomes the answer instead of escaping on the worker queue.
  return [board = board_](const IsCurrent&) -> WorkerResult {
    try {
      auto value = board->read();
      if (!value) return Answer{Content::empty()};
      auto [format, bytes] = value->encoded();
      return Read{MirrorClipboardTransfer{format, std::move(bytes)}};
    } catch (const MirrorClipboardRejection& rejection) {
      return Answer{clipboardContent(rejection)};
    }
  };
}

HostClipboardSession::Job HostClipboardSession::receiveJob(MirrorClipboardReceiver receiver,
                                                           MirrorClipboardChunk chunk,
                                                           std::int64_t changeCount) const {
  return [board = board_, receiver = std::move(receiver), chunk = std::move(chunk),
          changeCount](const IsCurrent& isCurrent) mutable -> WorkerResult {
    try {
      auto value = receiver.receive(chunk);
      // No value yet means that more chunks are due. The receiver travels back with what it has
      // gathered, and chunk.end() becomes the offset asked of the viewer.
      if (!value) return StillReceiving{std::move(receiver), changeCount, chunk.end()};
      return Answer{board->write(*value, changeCount, isCurrent)};
    } catch (const MirrorClipboardRejection& rejection) {
      return Answer{clipboardContent(rejection)};
    }
  };
}

}  // namespace velmoria
