/*
 * Turns the bytes of one connection into messages and passes the owner's messages the other way.
 * start() begins a loop in which armReceive() asks for bytes, received() gives them to take(), and
 * the next receive is armed only once that one is handled, so buffer_ grows in stream order. State
 * changes arrive separately through stateChanged(). Both paths meet in finish(), which keeps the
 * first reason it gets and ignores later ones.
 */
#include "VelmoriaMirror/Channel/MirrorChannel.h"

#include <utility>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {

using platform::NetConnectionState;
using platform::NetError;
using platform::NetReceived;

std::shared_ptr<MirrorChannel> MirrorChannel::create(std::shared_ptr<platform::NetConnection> connection,
                                                     std::shared_ptr<platform::DispatchQueue> queue) {
  // The constructor is private, so std::make_shared could not call it.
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
  // The channel owns the connection, which keeps this handler, so a strong capture would tie the
  // two into a cycle. It is installed before the connection starts so that no early state is
  // missed.
  connection_->setStateHandler([weak](const NetConnectionState& state) {
    if (auto self = weak.lock()) self->stateChanged(state);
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

void MirrorChannel::stateChanged(const NetConnectionState& state) {
  // A copy, so that a handler replacing itself keeps running to its end.
  if (StateHandler handler = onState) handler(state);
  if (const auto* failed = std::get_if<NetConnectionState::Failed>(&state.value)) {
    finish(MirrorChannelEnd::connectionFailed(failed->error));
  } else if (state.isCancelled()) {
    finish(MirrorChannelEnd::cancelled());
  }
}

void MirrorChannel::armReceive() {
  std::weak_ptr<MirrorChannel> weak = weak_from_this();
  connection_->receive(1, maximumReceive, [weak](Result<NetReceived, NetError> result) {
    if (auto self = weak.lock()) self->received(std::move(result));
  });
}

void MirrorChannel::received(Result<NetReceived, NetError> result) {
  if (ended_) return;
  if (!result) {
    receiveError_ = result.error();
    return endItself(MirrorChannelEnd::connectionFailed(result.error()));
  }
  NetReceived& received = result.value();
  // Content is taken before isComplete is looked at, since the last bytes may come together with
  // the end of the stream. When take() returns false the channel has already ended itself, so no
  // further receive is armed.
  if (!received.content.empty() && !take(std::move(received.content))) return;
  if (received.isComplete) return endItself(MirrorChannelEnd::endOfStream());
  armReceive();
}

bool MirrorChannel::take(Bytes content) {
  if (buffer_.empty()) {
    buffer_ = std::move(content);
  } else {
    buffer_.insert(buffer_.end(), content.begin(), content.end());
  }

  if (!checkedFirstFrame_ && firstFrame) {
    const auto header = MirrorWire::frameHeader(buffer_);
    // While the type has not arrived yet, the check waits for a later receive. It comes before
    // decoding, so no message of a refused first frame reaches onMessage.
    if (header && header->type) {
      checkedFirstFrame_ = true;
      const FirstFrameCheck check = firstFrame;
      if (!check(*header->type, header->length)) {
        platform::Logger("mirror.channel")
            .info("First frame from " + connection_->endpoint().description() + " refused (type " +
                  std::to_string(*header->type) + ", length " + std::to_string(header->length) + ")");
        endItself(MirrorChannelEnd::firstFrameRefused());
        return false;
      }
    }
  }

  std::vector<MirrorMessage> messages;
  try {
    messages = MirrorWire::messages(buffer_);
  } catch (const MirrorWire::Malformed&) {
    platform::Logger("mirror.channel")
        .warning("Malformed frame from " + connection_->endpoint().description() + "; the connection ends");
    endItself(MirrorChannelEnd::malformedFrame());
    return false;
  }
  for (MirrorMessage& message : messages) {
    // Read afresh each time: an owner may replace the handler while called.
    if (MessageHandler handler = onMessage) handler(std::move(message));
  }
  return true;
}

void MirrorChannel::endItself(MirrorChannelEnd reason) {
  ended_ = true;
  // The reason is recorded before the connection is cancelled: the cancelled state that follows
  // also calls finish(), which then finds end_ set. After an end of stream, for example, end()
  // stays endOfStream instead of becoming cancelled.
  finish(std::move(reason));
  connection_->cancel();
}

void MirrorChannel::finish(MirrorChannelEnd reason) {
  if (end_) return;
  // Set before the handler runs, so end() already holds the reason inside onEnd.
  end_ = std::move(reason);
  if (EndHandler handler = onEnd) handler(*end_);
}

}  // namespace velmoria
