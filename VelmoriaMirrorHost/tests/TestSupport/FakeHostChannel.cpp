/*
 * Replaces the network with a listener and channels whose events the test triggers. States,
 * messages and send completions are posted to the session's queue, and the handler is looked up
 * when the task runs, not when it is posted. Sent messages pile up in a list that waitForSent()
 * watches through a condition variable. The listener gets its queue from start(), so start() has
 * to come before connect() or fail(). Tasks hold a shared pointer to their object, so both kinds
 * must be owned by one.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"

#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

FakeHostChannel::FakeHostChannel(std::shared_ptr<platform::DispatchQueue> queue, std::string endpoint)
    : queue_(std::move(queue)), endpoint_(std::move(endpoint)) {}

void FakeHostChannel::setMessageHandler(MessageHandler handler) {
  std::lock_guard lock(mutex_);
  onMessage_ = std::move(handler);
}

void FakeHostChannel::setStateHandler(StateHandler handler) {
  std::lock_guard lock(mutex_);
  onState_ = std::move(handler);
}

void FakeHostChannel::start() {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  // Ready is reported from a later task, after start() has returned.
  queue_->async([self = shared_from_this()] { self->report(platform::NetConnectionState::ready()); });
}

void FakeHostChannel::send(const MirrorMessage& message, SendCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    sent_.push_back(message);
    if (holdSends) {
      // An empty completion is kept too, so that each completeSend() answers exactly one held
      // send, in the order sent.
      heldCompletions_.push_back(std::move(completion));
      // A moved-from function may still hold something, so it is cleared to keep the line below
      // from completing a held send.
      completion = nullptr;
    }
  }
  changed_.notify_all();
  if (completion) queue_->async([completion] { completion(Result<void, platform::NetError>::success()); });
}

bool FakeHostChannel::completeSend(bool succeeded) {
  SendCompletion completion;
  {
    std::lock_guard lock(mutex_);
    // False means no send was waiting. A held send without a completion still gives true.
    if (heldCompletions_.empty()) return false;
    completion = std::move(heldCompletions_.front());
    heldCompletions_.erase(heldCompletions_.begin());
  }
  if (completion) {
    queue_->async([completion, succeeded] {
      completion(succeeded ? Result<void, platform::NetError>::success()
                           : Result<void, platform::NetError>::failure(platform::NetError{}));
    });
  }
  return true;
}

void FakeHostChannel::cancel() {
  {
    std::lock_guard lock(mutex_);
    // Repeated cancels report the cancelled state once.
    if (cancelled_) return;
    cancelled_ = true;
  }
  queue_->async([self = shared_from_this()] { self->report(platform::NetConnectionState::cancelled()); });
}

void FakeHostChannel::deliver(MirrorMessage message) {
  queue_->async([self = shared_from_this(), message = std::move(message)]() mutable {
    MessageHandler handler;
    {
      std::lock_guard lock(self->mutex_);
      // A handler removed between deliver() and this task is not called, and the message is
      // dropped.
      handler = self->onMessage_;
    }
    if (handler) handler(std::move(message));
  });
}

void FakeHostChannel::fail() {
  queue_->async([self = shared_from_this()] {
    self->report(platform::NetConnectionState::failed(platform::NetError{}));
  });
}

void FakeHostChannel::report(const platform::NetConnectionState& state) {
  StateHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = onState_;
  }
  if (handler) handler(state);
}

std::vector<MirrorMessage> FakeHostChannel::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool FakeHostChannel::waitForSent(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Counts everything sent since the channel was made, as the list is never emptied: after two
  // sends, waiting for 2 returns at once and waiting for 3 needs one more. Gives false when
  // eventWait runs out.
  return changed_.wait_for(lock, eventWait, [&] { return sent_.size() >= count; });
}

bool FakeHostChannel::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool FakeHostChannel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool FakeHostChannel::hasHandlers() const {
  std::lock_guard lock(mutex_);
  // One remaining handler is enough for true, so false shows that both were cleared.
  return onMessage_ || onState_;
}

std::optional<std::uint16_t> FakeHostListener::port() const {
  std::lock_guard lock(mutex_);
  return ready_ ? std::optional<std::uint16_t>(40000) : std::nullopt;
}

void FakeHostListener::setChannelHandler(ChannelHandler handler) {
  std::lock_guard lock(mutex_);
  onChannel_ = std::move(handler);
}

void FakeHostListener::setStateHandler(StateHandler handler) {
  std::lock_guard lock(mutex_);
  onState_ = std::move(handler);
}

void FakeHostListener::start(std::shared_ptr<platform::DispatchQueue> queue) {
  {
    std::lock_guard lock(mutex_);
    queue_ = queue;
    // The queue is stored before this return, so connect(), fail() and cancel() work on a listener
    // that stays in setup. It reports no ready state and port() stays empty.
    if (staysInSetup) return;
    ready_ = true;
  }
  queue->async([self = shared_from_this()] { self->report(platform::NetListenerState::ready()); });
}

void FakeHostListener::cancel() {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    queue = queue_;
  }
  // Before start() there is no queue to report on, so the cancel is just remembered.
  if (queue)
    queue->async([self = shared_from_this()] { self->report(platform::NetListenerState::cancelled()); });
}

std::shared_ptr<FakeHostChannel> FakeHostListener::connect() {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_;
  }
  auto channel = std::make_shared<FakeHostChannel>(queue);
  // Waits for the queue, so the session's channel handler has run by the time the channel is
  // returned and the test can deliver to it right away. The mutex is taken inside the task and not
  // held around the wait, which would deadlock with the lock in there.
  queue->sync([&] {
    ChannelHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = onChannel_;
    }
    if (handler) handler(channel);
  });
  return channel;
}

void FakeHostListener::fail(const platform::NetError& error) {
  std::shared_ptr<platform::DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_;
  }
  queue->async(
      [self = shared_from_this(), error] { self->report(platform::NetListenerState::failed(error)); });
}

bool FakeHostListener::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void FakeHostListener::report(const platform::NetListenerState& state) {
  // The handler is called from a copy without the lock, so it can call back into the listener, for
  // example to cancel it.
  StateHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = onState_;
  }
  if (handler) handler(state);
}

}  // namespace velmoria::hosttest
