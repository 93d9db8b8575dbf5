#include "VelmoriaMirror/Channel/MirrorChannel.h"

#include <utility>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

using platform::NetConnectionState;
using platform::NetError;

std::shared_ptr<MirrorChannel> MirrorChannel::create(std::shared_ptr<platform::NetConnection> connection,
                                                     std::shared_ptr<platform::DispatchQueue> queue) {
  return std::shared_ptr<MirrorChannel>(new MirrorChannel(std::move(connection), std::move(queue)));
}

std::shared_ptr<MirrorChannel> MirrorChannel::create(const MirrorSessionValues& values,
                                                     const std::string& host,
                                                     std::shared_ptr<platform::DispatchQueue> queue) {
  auto connection = platform::NetConnection::create(platform::NetEndpoint{host, values.port},
                                                    MirrorTransport::parameters(values));
  return create(std::move(connection), std::move(queue));
}

MirrorChannel::MirrorChannel(std::shared_ptr<platform::NetConnection> connection,
                             std::shared_ptr<platform::DispatchQueue> queue)
    : connection_(std::move(connection)), queue_(std::move(queue)) {}

void MirrorChannel::start() {
  std::weak_ptr<MirrorChannel> weak = weak_from_this();
  connection_->setStateHandler([weak](const NetConnectionState& state) {
    auto self = weak.lock();
    if (!self) return;
    // A copy, so that a handler replacing itself keeps running to its end.
    if (StateHandler handler = self->onState) handler(state);
  });
  connection_->start(queue_);
  armReceive();
}

void MirrorChannel::send(const MirrorMessage& message, SendCompletion completion) {
  connection_->send(MirrorWire::encode(message), std::move(completion));
}

void MirrorChannel::cancel() {
  connection_->cancel();
}

std::optional<Bytes> MirrorChannel::channelBinding() const {
  return MirrorPairCrypto::channelBinding(
      [connection = connection_](std::string_view label, std::size_t length) {
        return connection->exportKeyingMaterial(label, length);
      });
}

void MirrorChannel::armReceive() {
  std::weak_ptr<MirrorChannel> weak = weak_from_this();
  connection_->receive(1, maximumReceive,
                       [weak](Bytes content, bool isComplete, std::optional<NetError> error) {
                         if (auto self = weak.lock()) {
                           self->received(std::move(content), isComplete, std::move(error));
                         }
                       });
}

void MirrorChannel::received(Bytes content, bool isComplete, std::optional<NetError> error) {
  if (!content.empty() && !take(std::move(content))) return;
  if (isComplete || error) {
    if (error) receiveError_ = std::move(error);
    endItself();
    return;
  }
  armReceive();
}

bool MirrorChannel::take(Bytes content) {
  if (buffer_.empty()) {
    buffer_ = std::move(content);
  } else {
    buffer_.insert(buffer_.end(), content.begin(), content.end());
  }

  if (!checkedFirstFrame_ && firstFrame && buffer_.size() >= 5) {
    checkedFirstFrame_ = true;
    const std::uint32_t length = (std::uint32_t{buffer_[0]} << 24) | (std::uint32_t{buffer_[1]} << 16) |
                                 (std::uint32_t{buffer_[2]} << 8) | std::uint32_t{buffer_[3]};
    const FirstFrameCheck check = firstFrame;
    if (!check(buffer_[4], length)) {
      endItself();
      return false;
    }
  }

  std::vector<MirrorMessage> messages;
  try {
    messages = MirrorWire::messages(buffer_);
  } catch (const MirrorWire::Malformed&) {
    endItself();
    return false;
  }
  for (MirrorMessage& message : messages) {
    // Read afresh each time: an owner may replace the handler while called.
    if (MessageHandler handler = onMessage) handler(std::move(message));
  }
  return true;
}

void MirrorChannel::endItself() {
  ended_ = true;
  connection_->cancel();
}

}  // namespace velmoria
