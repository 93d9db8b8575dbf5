#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Support/Bytes.h"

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
class MirrorChannel : public std::enable_shared_from_this<MirrorChannel> {
 public:
  // Largest amount one receive asks the connection for.
  static constexpr std::size_t maximumReceive = 1'048'576;

  using MessageHandler = std::function<void(MirrorMessage message)>;
  using StateHandler = std::function<void(const platform::NetConnectionState& state)>;
  // Asked once, with the type byte and the length field of the first frame.
  using FirstFrameCheck = std::function<bool(std::uint8_t type, std::uint32_t length)>;
  using SendCompletion = std::function<void(std::optional<platform::NetError> error)>;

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

  MessageHandler onMessage;
  StateHandler onState;
  FirstFrameCheck firstFrame;

 private:
  MirrorChannel(std::shared_ptr<platform::NetConnection> connection,
                std::shared_ptr<platform::DispatchQueue> queue);

  void armReceive();
  void received(Bytes content, bool isComplete, std::optional<platform::NetError> error);
  // Appends to the buffer and delivers what it completes; false when the
  // channel ended itself on the way.
  bool take(Bytes content);
  void endItself();

  const std::shared_ptr<platform::NetConnection> connection_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  Bytes buffer_;
  bool checkedFirstFrame_ = false;
  std::optional<platform::NetError> receiveError_;
  bool ended_ = false;
};

}  // namespace velmoria
