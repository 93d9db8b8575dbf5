#pragma once

#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetEndpoint.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Net/NetParameters.h"
#include "VelmoriaPlatform/Support/Bytes.h"

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>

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
class NetTlsContext;

// One TLS-over-TCP connection, outgoing (create) or accepted by a NetListener.
// Nothing happens before start(queue); from then on the socket runs on that
// queue and every handler and completion is called there. send, receive and
// cancel may be called from any thread; their work is queued onto the queue,
// so they never call back before returning. Pending and in-flight operations
// hold the connection: releasing it does not cancel it, owners cancel first.
// A started connection keeps its queue alive.
class NetConnection : public std::enable_shared_from_this<NetConnection> {
 public:
  using StateHandler = std::function<void(const NetConnectionState& state)>;
  // Some content (possibly empty), whether the peer has closed the stream and
  // nothing more will come, and the error that ended the receive, if any.
  using ReceiveCompletion =
      std::function<void(Bytes content, bool isComplete, std::optional<NetError> error)>;
  using SendCompletion = std::function<void(std::optional<NetError> error)>;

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
  // at most `maximum` bytes, or earlier when the stream ends or fails; the end
  // (a peer's close, with or without TLS close_notify) or the error comes with
  // the last bytes before it. Receives queue up and complete in call order;
  // before ready they wait.
  void receive(std::size_t minimum, std::size_t maximum, ReceiveCompletion completion);
  // Writes `content` whole; sends go out in call order, one write at a time.
  // Sends made before ready wait; after a failure or cancel they complete
  // with that error. A failed write fails the connection.
  void send(Bytes content, SendCompletion completion = nullptr);
  // Closes the connection at once (no TLS close_notify; the peer sees its
  // stream end) and reports cancelled, also after a failure. Pending receives
  // and sends complete with a cancelled error.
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
  enum class Phase { setup, preparing, ready, failed, cancelled };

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
  void connect(const asio::ip::tcp::resolver::results_type& endpoints);
  void handshake();
  void fail(const NetError& error);
  void cancelOnQueue();
  void closeTransport();

  // Transfer (NetConnection+Transfer.cpp).
  void pumpReceives();
  void didRead(const std::error_code& error, std::size_t count);
  void pumpSends();
  void didWrite(const std::error_code& error);
  void flush(const NetError& error);

  const bool client_;
  const NetEndpoint endpoint_;
  const NetParameters parameters_;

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
  Phase phase_ = Phase::setup;
  std::optional<NetError> failure_;
  StateHandler stateHandler_;
  std::deque<PendingReceive> receives_;
  Bytes inbox_;
  std::vector<std::uint8_t> readBuffer_;
  bool reading_ = false;
  bool pumpingReceives_ = false;
  bool endOfStream_ = false;
  std::optional<NetError> readError_;
  std::deque<PendingSend> sends_;
  bool writing_ = false;
};

}  // namespace velmoria::platform
