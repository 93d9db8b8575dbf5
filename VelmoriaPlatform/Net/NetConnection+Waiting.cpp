// An outgoing connection whose peer cannot be reached yet: it reports
// waiting(error) and tries again on a timer, and at once when a network
// interface comes up.
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetInterfaceWatcher.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

void NetConnection::wait(const NetError& error) {
  std::error_code ignored;
  if (stream_) stream_->lowest_layer().close(ignored);
  const NetConnectionState waiting = NetConnectionState::waiting(error);
  if (phase_ != Phase::waiting) {
    phase_ = Phase::waiting;
    Logger("net").info("Connection to " + endpoint_.description() + " waiting: " + error.message);
  }
  if (state() != waiting) report(waiting);
  if (phase_ != Phase::waiting) return;  // the state handler cancelled it

  if (!interfaces_) {
    try {
      interfaces_ = NetInterfaceWatcher::open(queue_->context(), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->phase_ != Phase::waiting) return;
        // An attempt under way may have started before the interface came up.
        if (self->connecting_) {
          self->retrySoon_ = true;
        } else {
          self->retry();
        }
      });
    } catch (const std::system_error& failure) {
      Logger("net").warning(std::string("Cannot watch network interfaces: ") + failure.what() +
                            "; waiting connections retry on their timer only");
    }
  }
  if (std::exchange(retrySoon_, false)) return retry();
  if (!retryTimer_) retryTimer_ = std::make_unique<asio::steady_timer>(queue_->context());
  retryTimer_->expires_after(parameters_.connectRetryInterval);
  retryTimer_->async_wait([weak = weak_from_this(), attempt = attempt_](const std::error_code& error) {
    auto self = weak.lock();
    if (!self || error || attempt != self->attempt_ || self->phase_ != Phase::waiting) return;
    self->retry();
  });
}

void NetConnection::retry() {
  if (phase_ != Phase::waiting || connecting_) return;
  if (retryTimer_) retryTimer_->cancel();
  connect();
}

void NetConnection::stopWaiting() {
  if (retryTimer_) retryTimer_->cancel();
  interfaces_.reset();
  retrySoon_ = false;
}

}  // namespace velmoria::platform
