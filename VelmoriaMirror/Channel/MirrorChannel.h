#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirror/Channel/MirrorChannelEnd.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}
struct MirrorSessionValues;

// One framed conversation over one connection: sends messages as whole
// frames and hands the received ones to its owner in order. It ends itself
// only when the stream can no longer be read (first frame refused, malformed
// data, end of stream, receive error); every other decision is the owner's.
//
// Callbacks run on `queue` only; assign them before start() or on the queue.
// The handlers it installs on the connection hold it weakly: a dropped
// channel stops at its next completion (owners cancel before dropping).
//
// The end of the conversation carries its reason (MirrorChannelEnd): set
// once, it is reported to onEnd (after the onState of the same change) and
// kept in end(). A peer's malformed frame is logged (module "mirror.channel")
// with its address.
class MirrorChannel : public std::enable_shared_from_this<MirrorChannel> {
 public:
  // Largest amount one receive asks the connection for.
  static constexpr std::size_t maximumReceive = 1'048'576;

  using MessageHandler = std::function<void(MirrorMessage message)>;
  using StateHandler = std::function<void(const platform::NetConnectionState& state)>;
  // Asked once, with the type byte and the length field of the first frame.
  using FirstFrameCheck = std::function<bool(std::uint8_t type, std::uint32_t length)>;
  using SendCompletion = std::function<void(Result<void, platform::NetError> result)>;
  using EndHandler = std::function<void(const MirrorChannelEnd& end)>;

  // Wraps an accepted or created connection; nothing starts yet.
  static std::shared_ptr<MirrorChannel> create(std::shared_ptr<platform::NetConnection> connection,
                                               std::shared_ptr<platform::DispatchQueue> queue);
  // A new outgoing TLS connection to `host` at the values' port, keyed by them.
  static std::shared_ptr<MirrorChannel> create(const MirrorSessionValues& values, const std::string& host,
                                               std::shared_ptr<platform::DispatchQueue> queue);

  MirrorChannel(const MirrorChannel&) = delete;
  MirrorChannel& operator=(const MirrorChannel&) = delete;

  // Once: reports every state to onState, starts the connection on the
  // queue and arms the first receive.
  void start();

  // Encodes `message` and hands the frame to the connection as one write.
  // Callable from any thread; frames from one thread go out in call order.
  // `completion` runs on the queue once the connection has written it.
  void send(const MirrorMessage& message, SendCompletion completion = nullptr);

  // Cancels the connection; onState then reports cancelled.
  void cancel();

  // The 32-byte TLS exporter value both ends of this connection share; none
  // without an established TLS session or when the export fails.
  std::optional<Bytes> channelBinding() const;

  const std::shared_ptr<platform::NetConnection>& connection() const { return connection_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // Read on the queue: whether the channel stopped reading by itself, and the
  // receive error that stopped it, if that was the reason.
  bool ended() const { return ended_; }
  const std::optional<platform::NetError>& receiveError() const { return receiveError_; }
  // Read on the queue: why the conversation is over, once it is.
  const std::optional<MirrorChannelEnd>& end() const { return end_; }

  MessageHandler onMessage;
  StateHandler onState;
  FirstFrameCheck firstFrame;
  // Called once, when end() is set.
  EndHandler onEnd;

 private:
  MirrorChannel(std::shared_ptr<platform::NetConnection> connection,
                std::shared_ptr<platform::DispatchQueue> queue);

  void armReceive();
  void received(Result<platform::NetReceived, platform::NetError> result);
  void stateChanged(const platform::NetConnectionState& state);
  // Appends to the buffer and delivers what it completes; false when the
  // channel ended itself on the way.
  bool take(Bytes content);
  void endItself(MirrorChannelEnd reason);
  void finish(MirrorChannelEnd reason);

  const std::shared_ptr<platform::NetConnection> connection_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  Bytes buffer_;
  bool checkedFirstFrame_ = false;
  std::optional<platform::NetError> receiveError_;
  bool ended_ = false;
  std::optional<MirrorChannelEnd> end_;
};

}  // namespace velmoria
