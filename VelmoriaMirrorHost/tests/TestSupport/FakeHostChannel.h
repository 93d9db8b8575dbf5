#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListening.h"

namespace velmoria::platform {
class DispatchQueue;
}

namespace velmoria::hosttest {

// A connection without a network, for tests that must decide how each send
// ends: it keeps what is sent, completes sends when told (or at once), and
// delivers the messages and states the test gives it on its queue.
class FakeHostChannel final : public MirrorHostChannel, public std::enable_shared_from_this<FakeHostChannel> {
 public:
  explicit FakeHostChannel(std::shared_ptr<platform::DispatchQueue> queue,
                           std::string endpoint = "192.0.2.7:50000");

  // Sends complete at once with success, unless held.
  bool holdSends = false;
  std::optional<Bytes> binding = Bytes(32, 7);

  std::string endpointDescription() const override { return endpoint_; }
  void setMessageHandler(MessageHandler handler) override;
  void setStateHandler(StateHandler handler) override;
  void start() override;
  void send(const MirrorMessage& message, SendCompletion completion = nullptr) override;
  void cancel() override;
  std::optional<Bytes> channelBinding() const override { return binding; }

  // As the viewer: a message, or the connection failing.
  void deliver(MirrorMessage message);
  void fail();
  // Completes the oldest held send.
  bool completeSend(bool succeeded = true);

  std::vector<MirrorMessage> sent() const;
  bool waitForSent(std::size_t count) const;
  bool started() const;
  bool cancelled() const;
  bool hasHandlers() const;

 private:
  void report(const platform::NetConnectionState& state);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::string endpoint_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  MessageHandler onMessage_;
  StateHandler onState_;
  std::vector<MirrorMessage> sent_;
  std::vector<SendCompletion> heldCompletions_;
  bool started_ = false;
  bool cancelled_ = false;
};

// A listener that is ready at once on a made-up port and hands out
// FakeHostChannels when the test connects.
class FakeHostListener final : public MirrorHostListening,
                               public std::enable_shared_from_this<FakeHostListener> {
 public:
  std::optional<std::uint16_t> port() const override;
  void setChannelHandler(ChannelHandler handler) override;
  void setStateHandler(StateHandler handler) override;
  void start(std::shared_ptr<platform::DispatchQueue> queue) override;
  void cancel() override;

  // A new connection, handed to the session on its queue.
  std::shared_ptr<FakeHostChannel> connect();
  // The listener failing after start.
  void fail(const platform::NetError& error);
  bool cancelled() const;
  // Stay in setup after start: the session's start then waits.
  bool staysInSetup = false;

 private:
  void report(const platform::NetListenerState& state);

  mutable std::mutex mutex_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  ChannelHandler onChannel_;
  StateHandler onState_;
  bool ready_ = false;
  bool cancelled_ = false;
};

}  // namespace velmoria::hosttest
