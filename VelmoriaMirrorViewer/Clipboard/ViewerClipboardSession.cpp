/*
 * Moves a clipboard value to or from the host, one transfer at a time, as a small state machine on
 * the session's queue. An exchange reads the current revision on the caller's thread, then start()
 * checks it on the queue, records the operation and sends the first message through sendArmed().
 * Withdrawing the right changes the revision under the lock at once, which blocks further armed
 * sends before the queued cleanup has run. Failures go through abort(), which tells the host, and
 * on to finish(), while close() goes straight to finish(). An exchange is refused until attach()
 * has run and the host is known to be available.
 */
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"

#include <limits>

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchWorkItem.h"

namespace velmoria {

namespace {

using Error = MirrorViewerClipboardError;
using Outcome = ViewerClipboardSession::Outcome;

Error errorFor(const MirrorClipboardRejection& rejection) {
  return rejection.kind() == MirrorClipboardRejection::Kind::tooLarge ? Error::tooLarge : Error::denied;
}

// Holds the queue weakly, so a stored schedule does not keep it alive. With the queue gone the
// work is dropped and a cancel that does nothing is returned, so callers can call the result
// without a check.
ViewerClipboardSession::Schedule queueSchedule(const std::shared_ptr<platform::DispatchQueue>& queue) {
  return [weak = std::weak_ptr<platform::DispatchQueue>(queue)](ViewerClipboardSession::Seconds delay,
                                                                std::function<void()> work) {
    auto queue = weak.lock();
    if (!queue) return ViewerClipboardSession::Cancel([] {});
    auto item = queue->after(std::chrono::duration_cast<platform::DispatchDuration>(delay), std::move(work));
    return ViewerClipboardSession::Cancel([item] { item->cancel(); });
  };
}

}  // namespace

std::shared_ptr<ViewerClipboardSession> ViewerClipboardSession::create(
    std::shared_ptr<platform::DispatchQueue> queue, Seconds idleTimeout, Schedule schedule) {
  // The constructor is private, out of reach of std::make_shared. Shared ownership is required
  // because weak_from_this() is used in nearly every operation.
  return std::shared_ptr<ViewerClipboardSession>(
      new ViewerClipboardSession(std::move(queue), idleTimeout, std::move(schedule)));
}

// The default schedule is built from the member queue_, because the parameter has been moved from
// by then. This relies on queue_ being declared before schedule_.
ViewerClipboardSession::ViewerClipboardSession(std::shared_ptr<platform::DispatchQueue> queue,
                                               Seconds idleTimeout, Schedule schedule)
    : queue_(std::move(queue)),
      idleTimeout_(idleTimeout),
      schedule_(schedule ? std::move(schedule) : queueSchedule(queue_)) {
  authorization_.revision = drawRevision();
}

void ViewerClipboardSession::attach(Send send, CapabilityChanged capabilityChanged) {
  queue_->async([weak = weak_from_this(), send = std::move(send),
                 capabilityChanged = std::move(capabilityChanged)]() mutable {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    self->send_ = std::move(send);
    self->capabilityChanged_ = std::move(capabilityChanged);
  });
}

// Allowing input keeps the revision drawn when it was last disallowed. A transfer begun under
// revision 3 is stale once a disallow draws 4, and allowing again leaves 4 in place, so 3 stays
// dead.
void ViewerClipboardSession::setAllowsInput(bool allowed) {
  {
    std::lock_guard lock(authorizationMutex_);
    if (authorization_.allowsInput == allowed) return;
    authorization_.allowsInput = allowed;
    if (allowed) return;
    authorization_.revision = drawRevision();
  }
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->abortIfRevoked();
  });
}

// The revision is read here and not on the queue, so that a later cancel() also reaches an
// exchange still waiting to start. If this reads 5 and a cancel draws 6, start() finds 5 stale and
// answers unavailable.
void ViewerClipboardSession::exchange(std::optional<MirrorClipboardValue> value, Completion completion) {
  std::optional<std::uint64_t> revision;
  {
    std::lock_guard lock(authorizationMutex_);
    if (authorization_.allowsInput) revision = authorization_.revision;
  }
  queue_->async([weak = weak_from_this(), revision, value = std::move(value),
                 completion = std::move(completion)]() mutable {
    if (auto self = weak.lock()) {
      self->start(revision, std::move(value), std::move(completion));
    } else if (completion) {
      completion(Outcome::failure(Error::disconnected));
    }
  });
}

void ViewerClipboardSession::revoke() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    // Without a known offer from the host there is nothing to withdraw, and a recorded revoked
    // state is kept.
    if (self->hostCapability_ != HostCapability::available) return;
    self->hostCapability_.reset();
    self->abort(Error::unavailable);
  });
}

void ViewerClipboardSession::cancel() {
  {
    std::lock_guard lock(authorizationMutex_);
    authorization_.revision = drawRevision();
  }
  // The block compares revisions again when it runs, so a transfer started under the new revision
  // survives it.
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->abortIfRevoked();
  });
}

void ViewerClipboardSession::close() {
  {
    std::lock_guard lock(authorizationMutex_);
    authorization_.allowsInput = false;
    authorization_.revision = drawRevision();
  }
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    self->closed_ = true;
    // Cleared before finish(), so a completion that calls back into the session finds it closed.
    self->send_ = nullptr;
    self->capabilityChanged_ = nullptr;
    if (self->operation_) self->finish(Outcome::failure(Error::disconnected));
  });
}

void ViewerClipboardSession::start(std::optional<std::uint64_t> revision,
                                   std::optional<MirrorClipboardValue> value, Completion completion) {
  const auto refuse = [&completion](Error error) {
    if (completion) completion(Outcome::failure(error));
  };
  if (closed_ || !send_) return refuse(Error::disconnected);
  if (!revision || !isCurrent(*revision)) return refuse(Error::unavailable);
  if (hostCapability_ != HostCapability::available) return refuse(Error::unavailable);
  // A second exchange is refused, not queued behind the first.
  if (operation_) return refuse(Error::unavailable);
  // Ids are not reused: after 4294967295 has been given out, further exchanges are refused, since
  // a wrapped id could match late work of an old transfer.
  if (lastID_ == std::numeric_limits<std::uint32_t>::max()) return refuse(Error::unavailable);
  const std::uint32_t id = ++lastID_;

  if (!value) {
    // Stored before sending, because sendArmed() returns silently unless the operation with this
    // id is in place.
    operation_ = Operation{id, *revision, Downloading{}, std::move(completion)};
    sendArmed(id, MirrorClipboardMessage::request(id));
    return;
  }
  try {
    // Encoding may throw, and it does so before the completion is moved into the operation, so the
    // refusal below can still call it.
    auto [format, bytes] = value->encoded();
    operation_ = Operation{id, *revision, Uploading{MirrorClipboardTransfer{format, std::move(bytes)}, 0},
                           std::move(completion)};
  } catch (const MirrorClipboardRejection& rejection) {
    return refuse(errorFor(rejection));
  }
  sendChunk(0);
}

// Needs an upload in flight, as std::get throws for a download.
void ViewerClipboardSession::sendChunk(std::uint32_t offset) {
  auto& uploading = std::get<Uploading>(operation_->progress);
  auto chunk = uploading.transfer.chunk(offset);
  if (!chunk) return abort(Error::denied);
  // Recorded before the send, which moves the chunk away and may abort, leaving `uploading`
  // dangling.
  uploading.nextOffset = chunk->isLast() ? std::nullopt : std::optional(chunk->end());
  sendArmed(operation_->id, MirrorClipboardMessage::put(operation_->id, std::move(*chunk)));
}

void ViewerClipboardSession::sendArmed(std::uint32_t id, MirrorClipboardMessage message) {
  if (!operation_ || operation_->id != id || !send_) return;
  if (deadline_) deadline_();
  deadline_ = schedule_(idleTimeout_, [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->deadlinePassed(id);
  });

  {
    // The send happens under the lock, so that a disallow or cancel on
    // another thread cannot fall between the check and the send.
    std::lock_guard lock(authorizationMutex_);
    if (authorization_.allowsInput && authorization_.revision == operation_->revision) {
      send_(std::move(message), [weak = weak_from_this(), queue = std::weak_ptr(queue_),
                                 id](const Result<void, platform::NetError>& result) {
        if (result) return;
        if (auto target = queue.lock()) {
          // Goes back to the queue because this can run on any thread, or even inside send_ while
          // the lock is still held.
          target->async([weak, id] {
            if (auto self = weak.lock()) self->sendFailed(id);
          });
        }
      });
      return;
    }
  }
  // Reached with the lock released, since the completion may call exchange() or cancel(), which
  // take the same mutex.
  abort(Error::unavailable);
}

void ViewerClipboardSession::deadlinePassed(std::uint32_t id) {
  // The id check keeps a deadline left over from an earlier transfer from aborting the present
  // one.
  if (operation_ && operation_->id == id) abort(Error::timedOut);
}

void ViewerClipboardSession::sendFailed(std::uint32_t id) {
  if (operation_ && operation_->id == id) abort(Error::disconnected);
}

void ViewerClipboardSession::abortIfRevoked() {
  if (operation_ && !isCurrent(operation_->revision)) abort(Error::unavailable);
}

// Sends directly and not through sendArmed(), whose revision check would often fail here and which
// would start a new deadline. The message goes before finish(), which clears the operation and its
// id.
void ViewerClipboardSession::abort(Error error) {
  if (!operation_) return;
  // Tells the host to drop the transfer.
  if (send_)
    send_(MirrorClipboardMessage::content(operation_->id, MirrorClipboardContent::denied()), nullptr);
  finish(Outcome::failure(error));
}

// Needs an operation in flight. It is moved out and cleared before the completion runs, so that
// code called from there sees an idle session.
void ViewerClipboardSession::finish(Outcome outcome) {
  if (deadline_) {
    deadline_();
    deadline_ = nullptr;
  }
  Operation operation = std::move(*operation_);
  operation_.reset();
  if (operation.complete) operation.complete(std::move(outcome));
}

// The answer may be outdated on return, so sendArmed() checks again while holding the lock.
bool ViewerClipboardSession::isCurrent(std::uint64_t revision) const {
  std::lock_guard lock(authorizationMutex_);
  return authorization_.allowsInput && authorization_.revision == revision;
}

std::uint64_t ViewerClipboardSession::drawRevision() {
  return ++revisionsDrawn_;
}

}  // namespace velmoria
