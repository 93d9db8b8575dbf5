#pragma once

#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetEndpoint.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Net/NetParameters.h"
#include "VelmoriaPlatform/Net/NetReceived.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace velmoria::platform {

class DispatchQueue;
class NetInterfaceWatcher;
class NetTlsContext;

// One TLS-over-TCP connection, outgoing (create) or accepted by a NetListener.
// Nothing happens before start(queue); from then on the socket runs on that
// queue and every handler and completion is called there. send, receive and
// cancel may be called from any thread; their work is queued onto the queue,
// so they never call back before returning. Pending and in-flight operations
// hold the connection: releasing it does not cancel it, owners cancel first.
// A started connection keeps its queue alive.
//
// An outgoing connection whose address refuses it or cannot be reached
// reports waiting(error) and tries again every connectRetryInterval, and at
// once when a network interface comes up, until it gets through or its owner
// cancels it. The pre-shared keys are copied into the TLS context when the
// connection starts; the connection keeps no other copy.
//
// Completions carry a Result: the value, or the NetError that ended the
// operation. Failures, waits and cancels are logged (module "net") with the
// peer's address and the error, never with any key.
class NetConnection : public std::enable_shared_from_this<NetConnection> {
 public:
  using StateHandler = std::function<void(const NetConnectionState& state)>;
  using ReceiveCompletion = std::function<void(Result<NetReceived, NetError> result)>;
  using SendCompletion = std::function<void(Result<void, NetError> result)>;

  // An outgoing connection to `endpoint` that will offer the first
  // pre-shared key of `parameters`.
  static std::shared_ptr<NetConnection> create(NetEndpoint endpoint, NetParameters parameters);
  ~NetConnection();

  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Set before start() or on the queue; receives every state change.
  void setStateHandler(StateHandler handler);
  // Connects (or, accepted, runs the server handshake) on `queue`. Once only.
  void start(std::shared_ptr<DispatchQueue> queue);

  // Completes once at least `minimum` bytes (at least 1) are available, with
  // at most `maximum` bytes, or earlier when the stream ends or fails. The
  // end of the stream (a peer's close, with or without TLS close_notify)
  // comes with the last bytes before it (isComplete); every receive after it
  // completes at once, empty and complete. Bytes that arrived with an error
  // go to the receives already waiting, as far as they take them; what they
  // leave is dropped, and every receive after that fails with the error, as
  // does every receive after a failure or cancel. Receives queue up and
  // complete in call order; before ready they wait.
  void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
  // Writes `content` whole; sends go out in call order, one write at a time.
  // Sends made before ready wait; after a failure or cancel they fail with
  // that error. A failed write fails the connection.
  void send(Bytes content, SendCompletion completion = nullptr);
  // Closes the connection at once (no TLS close_notify; the peer sees its
  // stream end) and reports cancelled, also after a failure. Pending receives
  // and sends complete with a cancelled error. Before start it only marks the
  // connection, whose start then ends in cancelled; an accepted connection
  // that is never started closes its socket when it is released.
  void cancel();

  NetConnectionState state() const;
  // The peer: the endpoint given to create, or the address an accepted
  // connection came from.
  const NetEndpoint& endpoint() const { return endpoint_; }
  // The queue given to start().
  std::shared_ptr<DispatchQueue> queue() const;

  // TLS keying material (RFC 5705 exporter) for `label`, no context. Absent
  // unless the connection is ready and its session used the extended master
  // secret; absent too when the export fails. Runs on the queue (waits for it
  // when called from elsewhere).
  std::optional<Bytes> exportKeyingMaterial(std::string_view label, std::size_t length);
  // The negotiated cipher suite's IANA number, once ready.
  std::optional<std::uint16_t> cipherSuite();

 private:
  friend class NetListener;
  using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
  enum class Phase { setup, preparing, waiting, ready, failed, cancelled };

  struct PendingReceive {
    std::size_t minimum;
    std::size_t maximum;
    ReceiveCompletion completion;
  };
  struct PendingSend {
    std::shared_ptr<Bytes> content;
    SendCompletion completion;
  };

  NetConnection(bool client, NetEndpoint endpoint, NetParameters parameters);
  // A connection a listener accepted on `socketQueue`, before its handshake.
  static std::shared_ptr<NetConnection> accepted(std::shared_ptr<DispatchQueue> socketQueue,
                                                 asio::ip::tcp::socket socket, NetEndpoint remote,
                                                 std::shared_ptr<NetTlsContext> tls, bool noDelay);

  void onQueue(std::function<void()> work);
  void report(const NetConnectionState& state);

  // Lifecycle (NetConnection.cpp).
  void startOnQueue();
  void connect();
  void connectFailed(const std::error_code& error);
  void handshake();
  void fail(const NetError& error);
  void cancelOnQueue();
  void closeTransport();

  // Waiting for the peer's address to answer (NetConnection+Waiting.cpp).
  void wait(const NetError& error);
  void retry();
  void stopWaiting();

  // Transfer (NetConnection+Transfer.cpp).
  void pumpReceives();
  void didRead(const std::error_code& error, std::size_t count);
  void pumpSends();
  void didWrite(const std::error_code& error);
  void flush(const NetError& error);

  const bool client_;
  const NetEndpoint endpoint_;
  // Its pre-shared keys are dropped once the TLS context holds them.
  NetParameters parameters_;

  mutable std::mutex mutex_;  // guards queue_, deferred_ and state_
  std::shared_ptr<DispatchQueue> queue_;
  std::vector<std::function<void()>> deferred_;
  NetConnectionState state_ = NetConnectionState::setup();
  std::atomic<bool> cancelRequested_{false};

  // Declared before the sockets, which must go before their queues' contexts:
  // the start queue's and, until start, the accepting listener's.
  std::shared_ptr<DispatchQueue> socketQueue_;
  std::shared_ptr<NetTlsContext> tls_;
  std::optional<asio::ip::tcp::socket> acceptedSocket_;
  std::unique_ptr<asio::ip::tcp::resolver> resolver_;
  std::unique_ptr<Stream> stream_;

  // Touched on the queue only.
  asio::ip::tcp::resolver::results_type addresses_;  // what connect() tries, resolved once
  std::uint64_t attempt_ = 0;                        // numbers connect attempts; late ones are ignored
  bool connecting_ = false;
  bool retrySoon_ = false;  // an interface came up while an attempt was under way
  std::unique_ptr<asio::steady_timer> retryTimer_;
  std::shared_ptr<NetInterfaceWatcher> interfaces_;
  Phase phase_ = Phase::setup;
  std::optional<NetError> failure_;
  StateHandler stateHandler_;
  std::deque<PendingReceive> receives_;
  Bytes inbox_;
  std::vector<std::uint8_t> readBuffer_;
  bool reading_ = false;
  bool pumpingReceives_ = false;
  bool endOfStream_ = false;
  std::optional<NetError> readError_;  // the receive after the bytes before it fails with it
  std::deque<PendingSend> sends_;
  bool writing_ = false;
};

}  // namespace velmoria::platform
