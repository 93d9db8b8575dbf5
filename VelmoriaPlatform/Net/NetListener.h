#pragma once

#include "VelmoriaPlatform/Net/NetListenerState.h"
#include "VelmoriaPlatform/Net/NetParameters.h"

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmoria::platform {

class DispatchQueue;
class NetConnection;
class NetTlsContext;

// Accepts TLS pre-shared-key connections on a TCP port. Each accepted
// connection is handed over before its handshake: its owner installs a state
// handler and starts it on a queue of its choice; a connection nobody takes
// is closed. Everything runs on the queue given to start(); cancel() may be
// called from any thread. A pending accept holds the listener: releasing it
// does not stop it, owners cancel first. A started listener keeps its queue alive.
// The pre-shared keys are copied into the TLS context when it starts; the
// listener keeps no other copy. Failures are logged (module "net").
class NetListener : public std::enable_shared_from_this<NetListener> {
 public:
  using StateHandler = std::function<void(const NetListenerState& state)>;
  using ConnectionHandler = std::function<void(std::shared_ptr<NetConnection> connection)>;

  // Listens on `port` (0: any free port) of `host` (an address; empty: every
  // address, IPv6 and IPv4). Nothing happens before start().
  static std::shared_ptr<NetListener> create(NetParameters parameters, std::uint16_t port = 0,
                                             std::string host = {});

  NetListener(const NetListener&) = delete;
  NetListener& operator=(const NetListener&) = delete;

  // Set before start() or on the queue.
  void setStateHandler(StateHandler handler);
  void setNewConnectionHandler(ConnectionHandler handler);

  // Binds and listens on `queue`; reports ready, or failed(error) when the
  // parameters are unusable or the port cannot be bound. Once only.
  void start(std::shared_ptr<DispatchQueue> queue);
  void cancel();

  // The bound port, known from ready on.
  std::optional<std::uint16_t> port() const;
  NetListenerState state() const;

 private:
  enum class Phase { setup, ready, failed, cancelled };

  NetListener(NetParameters parameters, std::uint16_t port, std::string host);

  void startOnQueue();
  std::error_code bind();
  void accept();
  void fail(NetError error);
  void cancelOnQueue();
  void report(const NetListenerState& state);

  // Its pre-shared keys are dropped once the TLS context holds them.
  NetParameters parameters_;
  const std::uint16_t requestedPort_;
  const std::string host_;

  mutable std::mutex mutex_;  // guards queue_, port_ and state_
  std::shared_ptr<DispatchQueue> queue_;
  std::optional<std::uint16_t> port_;
  NetListenerState state_ = NetListenerState::setup();
  std::atomic<bool> cancelRequested_{false};

  // Touched on the queue only; declared after queue_, so the acceptor goes
  // before its queue's context.
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::shared_ptr<NetTlsContext> tls_;
  Phase phase_ = Phase::setup;
  StateHandler stateHandler_;
  ConnectionHandler connectionHandler_;
};

}  // namespace velmoria::platform
