#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/tests/transport/support/Mailbox.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::loopback {

// One channel on a queue of its own, recording what it delivers and every
// state of its connection. Cancels the channel when it goes and waits for its
// queue to wind down.
class ChannelProbe {
 public:
  // `configure` runs before start(), e.g. to install firstFrame.
  explicit ChannelProbe(std::shared_ptr<MirrorChannel> channel,
                        const std::function<void(MirrorChannel&)>& configure = nullptr);
  ~ChannelProbe();

  ChannelProbe(const ChannelProbe&) = delete;
  ChannelProbe& operator=(const ChannelProbe&) = delete;

  // A client channel to `host` at the values' port, on a new queue.
  static std::unique_ptr<ChannelProbe> connect(
      const MirrorSessionValues& values, const std::string& host,
      const std::function<void(MirrorChannel&)>& configure = nullptr);
  // An accepted connection wrapped in a channel on a new queue.
  static std::unique_ptr<ChannelProbe> serve(std::shared_ptr<platform::NetConnection> connection,
                                             const std::function<void(MirrorChannel&)>& configure = nullptr);

  bool waitForReady();
  // Cancelled follows both an end by itself and a cancel by its owner.
  bool waitForCancelled();
  bool waitForMessages(std::size_t count) { return messages->waitForCount(count); }

  // Read on the channel's queue.
  bool ended();
  std::optional<platform::NetError> receiveError();
  std::optional<MirrorChannelEnd> end();
  std::optional<Bytes> channelBinding() { return channel->channelBinding(); }

  std::shared_ptr<MirrorChannel> channel;
  const std::shared_ptr<Mailbox<MirrorMessage>> messages = std::make_shared<Mailbox<MirrorMessage>>();
  const std::shared_ptr<Mailbox<platform::NetConnectionState>> states =
      std::make_shared<Mailbox<platform::NetConnectionState>>();
  // Every call of onEnd.
  const std::shared_ptr<Mailbox<MirrorChannelEnd>> ends = std::make_shared<Mailbox<MirrorChannelEnd>>();
};

// A bare connection on a queue of its own, started at once: writes raw bytes
// and collects what it receives. Cancels it when it goes.
class RawPeer {
 public:
  explicit RawPeer(std::shared_ptr<platform::NetConnection> connection);
  ~RawPeer();

  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool waitForReady();
  // Writes `bytes` as one send and waits until the connection has written them.
  bool send(Bytes bytes);
  // Waits until `count` bytes in all have arrived.
  bool waitForBytes(std::size_t count);
  Bytes received();
  void cancel() { connection->cancel(); }

  std::shared_ptr<platform::NetConnection> connection;

 private:
  void receiveMore();

  std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<Mailbox<platform::NetConnectionState>> states_ =
      std::make_shared<Mailbox<platform::NetConnectionState>>();
  const std::shared_ptr<Mailbox<Bytes>> chunks_ = std::make_shared<Mailbox<Bytes>>();
};

}  // namespace velmoria::loopback
