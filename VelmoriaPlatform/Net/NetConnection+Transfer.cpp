// Receiving and sending on a NetConnection: both run on the connection's queue.
#include "VelmoriaPlatform/Net/NetConnection.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include <algorithm>

namespace velmoria::platform {

void NetConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion) {
  onQueue([self = shared_from_this(), minimum, maximum, completion = std::move(completion)]() mutable {
    self->receives_.push_back({minimum, maximum, std::move(completion)});
    if (self->phase_ == Phase::failed || self->phase_ == Phase::cancelled) {
      return self->flush(self->phase_ == Phase::failed ? *self->failure_ : NetError::cancelled());
    }
    self->pumpReceives();
  });
}

void NetConnection::pumpReceives() {
  // A completion that asks for the next receive queues it; this loop serves it.
  if (pumpingReceives_) return;
  pumpingReceives_ = true;
  while (phase_ == Phase::ready && !receives_.empty()) {
    auto& next = receives_.front();
    const std::size_t maximum = std::max<std::size_t>(next.maximum, 1);
    const std::size_t minimum = std::clamp<std::size_t>(next.minimum, 1, maximum);
    // Every byte before the error is out: the connection fails next, and
    // its failure completes this receive.
    if (inbox_.empty() && readError_) break;
    if (inbox_.size() < minimum && !endOfStream_ && !readError_) {
      if (!reading_) {
        reading_ = true;
        stream_->async_read_some(
            asio::buffer(readBuffer_),
            [self = shared_from_this()](const std::error_code& error, std::size_t count) {
              self->didRead(error, count);
            });
      }
      break;
    }
    const std::size_t count = std::min(inbox_.size(), maximum);
    Bytes content(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(count));
    // The end of the stream comes with the last bytes before it.
    const bool drained = inbox_.empty();
    auto completion = std::move(next.completion);
    receives_.pop_front();
    if (completion) {
      completion(
          Result<NetReceived, NetError>::success(NetReceived{std::move(content), drained && endOfStream_}));
    }
  }
  pumpingReceives_ = false;
}

void NetConnection::didRead(const std::error_code& error, std::size_t count) {
  reading_ = false;
  if (phase_ != Phase::ready) return;  // cancelled or failed: receives were flushed
  inbox_.insert(inbox_.end(), readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
  if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
    // A peer that closes without TLS close_notify ends the stream all the same:
    // every frame is length-prefixed, so a cut is never mistaken for data.
    endOfStream_ = true;
  } else if (error) {
    readError_ = NetError::from(error);
  }
  pumpReceives();
  if (readError_) fail(*readError_);
}

void NetConnection::send(Bytes content, SendCompletion completion) {
  onQueue([self = shared_from_this(), content = std::make_shared<Bytes>(std::move(content)),
           completion = std::move(completion)]() mutable {
    self->sends_.push_back({std::move(content), std::move(completion)});
    if (self->phase_ == Phase::failed || self->phase_ == Phase::cancelled) {
      return self->flush(self->phase_ == Phase::failed ? *self->failure_ : NetError::cancelled());
    }
    self->pumpSends();
  });
}

void NetConnection::pumpSends() {
  if (writing_ || phase_ != Phase::ready || sends_.empty()) return;
  writing_ = true;
  auto content = sends_.front().content;
  asio::async_write(*stream_, asio::buffer(*content),
                    [self = shared_from_this(), content](const std::error_code& error, std::size_t) {
                      self->didWrite(error);
                    });
}

void NetConnection::didWrite(const std::error_code& error) {
  writing_ = false;
  if (phase_ != Phase::ready) return;  // cancelled or failed: sends were flushed
  auto completion = std::move(sends_.front().completion);
  sends_.pop_front();
  if (error) {
    auto failure = NetError::from(error);
    if (completion) completion(Result<void, NetError>::failure(failure));
    return fail(failure);
  }
  if (completion) completion(Result<void, NetError>::success());
  pumpSends();
}

void NetConnection::flush(const NetError& error) {
  auto receives = std::move(receives_);
  receives_.clear();
  auto sends = std::move(sends_);
  sends_.clear();
  inbox_.clear();
  for (auto& pending : receives) {
    if (pending.completion) pending.completion(Result<NetReceived, NetError>::failure(error));
  }
  for (auto& pending : sends) {
    if (pending.completion) pending.completion(Result<void, NetError>::failure(error));
  }
}

}  // namespace velmoria::platform
