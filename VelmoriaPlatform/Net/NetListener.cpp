/*
 * Listens on one TCP port and wraps each accepted socket in a NetConnection for the installed
 * handler. start() queues startOnQueue(), which builds the TLS context, binds, publishes the port,
 * reports ready and enters accept(), whose completion arms the next accept. fail() and
 * cancelOnQueue() end that loop by moving phase_ on and closing the acceptor. phase_ steers the
 * work on the queue, while the copies behind mutex_ are what other threads read.
 */
#include "VelmoriaPlatform/Net/NetListener.h"

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetTlsContext.h"
#include "VelmoriaPlatform/Support/Log.h"

#include <asio/ip/v6_only.hpp>
#include <asio/socket_base.hpp>

namespace velmoria::platform {

using asio::ip::tcp;

namespace {
// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d; name it as IPv4.
NetEndpoint endpointOf(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return NetEndpoint{address.to_string(), endpoint.port()};
}
}  // namespace

std::shared_ptr<NetListener> NetListener::create(NetParameters parameters, std::uint16_t port,
                                                 std::string host) {
  // The constructor is private, so std::make_shared could not call it. Shared ownership is
  // required, since start() and cancel() use shared_from_this().
  return std::shared_ptr<NetListener>(new NetListener(std::move(parameters), port, std::move(host)));
}

NetListener::NetListener(NetParameters parameters, std::uint16_t port, std::string host)
    : parameters_(std::move(parameters)), requestedPort_(port), host_(std::move(host)) {}

void NetListener::setStateHandler(StateHandler handler) {
  stateHandler_ = std::move(handler);
}

void NetListener::setNewConnectionHandler(ConnectionHandler handler) {
  connectionHandler_ = std::move(handler);
}

void NetListener::start(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  // queue_ is never reset, so it doubles as the once-only mark: a second start, or one without a
  // queue, does nothing.
  if (queue_ || !queue) return;
  queue_ = std::move(queue);
  queue_->async([self = shared_from_this()] { self->startOnQueue(); });
}

void NetListener::cancel() {
  // Set before the queue is looked at, because a cancel before start() leaves no other trace.
  // startOnQueue() reads it and ends in cancelled without opening a socket.
  cancelRequested_ = true;
  std::lock_guard lock(mutex_);
  // Before start there is nothing to close; start() then ends in cancelled.
  if (queue_) queue_->async([self = shared_from_this()] { self->cancelOnQueue(); });
}

std::optional<std::uint16_t> NetListener::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

NetListenerState NetListener::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void NetListener::report(const NetListenerState& state) {
  {
    // Stored first, so a handler that calls state() sees the state it is told about. The lock ends
    // before the handler runs, since state(), port() and cancel() take the same non-recursive
    // mutex.
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  if (auto handler = stateHandler_) handler(state);
}

void NetListener::startOnQueue() {
  if (phase_ != Phase::setup) return;
  if (cancelRequested_) return cancelOnQueue();
  auto made = NetTlsContext::make(parameters_, false);
  // Placed before the check of `made`, so the keys go on failure too. Accepted connections take
  // theirs from tls_.
  parameters_.preSharedKeys.clear();
  parameters_.preSharedKeys.shrink_to_fit();
  if (!made) return fail(made.error());
  tls_ = std::move(made).value();
  acceptor_ = std::make_unique<tcp::acceptor>(queue_->context());
  if (auto error = bind()) return fail(NetError::from(error));
  std::error_code error;
  // With requested port 0 the system picks the number, so it has to be read back from the socket.
  const auto local = acceptor_->local_endpoint(error);
  if (error) return fail(NetError::from(error));
  {
    // Published before ready is reported, so the state handler can already call port().
    std::lock_guard lock(mutex_);
    port_ = local.port();
  }
  phase_ = Phase::ready;
  report(NetListenerState::ready());
  accept();
}

// Each step runs only if the one before it succeeded, so the first error is the one returned.
std::error_code NetListener::bind() {
  std::error_code error;
  tcp::endpoint endpoint;
  if (host_.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), requestedPort_);
    acceptor_->open(tcp::v6(), error);
    // Lets the one IPv6 socket take IPv4 peers too. If this fails the socket is already open, so
    // it is closed below before being opened again as IPv4.
    if (!error) acceptor_->set_option(asio::ip::v6_only(false), error);
    if (error) {
      // No IPv6 on this machine: every IPv4 address instead.
      std::error_code closing;
      acceptor_->close(closing);
      error.clear();
      endpoint = tcp::endpoint(tcp::v4(), requestedPort_);
      acceptor_->open(tcp::v4(), error);
    }
  } else {
    // Takes literal addresses only; a name such as "localhost" is an error here, not a lookup.
    auto address = asio::ip::make_address(host_, error);
    if (error) return error;
    endpoint = tcp::endpoint(address, requestedPort_);
    acceptor_->open(endpoint.protocol(), error);
  }
  // Must come before bind() to have an effect on it.
  if (!error && parameters_.allowLocalEndpointReuse)
    acceptor_->set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_->bind(endpoint, error);
  if (!error) acceptor_->listen(asio::socket_base::max_listen_connections, error);
  return error;
}

void NetListener::accept() {
  acceptor_->async_accept(
      queue_->context(), [self = shared_from_this()](const std::error_code& error, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error. By then phase_ has
        // moved on, so that error is not reported as a failure.
        if (self->phase_ != Phase::ready) return;
        if (error == asio::error::connection_aborted) return self->accept();  // the peer gave up first
        if (error) return self->fail(NetError::from(error));
        std::error_code peerError;
        // Fails if the peer has already gone; that socket is dropped and the listener carries on.
        const auto peer = socket.remote_endpoint(peerError);
        if (!peerError && self->connectionHandler_) {
          // A copy: the handler may replace itself while it runs.
          auto handler = self->connectionHandler_;
          handler(NetConnection::accepted(self->queue_, std::move(socket), endpointOf(peer), self->tls_,
                                          self->parameters_.noDelay));
        }
        // Otherwise the socket closes as it goes out of scope.
        self->accept();
      });
}

void NetListener::fail(NetError error) {
  if (phase_ == Phase::failed || phase_ == Phase::cancelled) return;
  // port_ is read without the lock because only this queue writes it. If binding failed it is
  // still empty, and the requested port is logged.
  Logger("net").warning("Listener on port " + std::to_string(port_.value_or(requestedPort_)) +
                        " failed: " + error.message);
  phase_ = Phase::failed;
  std::error_code ignored;  // closing what is already closed is fine
  if (acceptor_) acceptor_->close(ignored);
  report(NetListenerState::failed(std::move(error)));
}

void NetListener::cancelOnQueue() {
  // Only a repeated cancel stops here: a failed listener still moves on to cancelled and reports
  // it.
  if (phase_ == Phase::cancelled) return;
  phase_ = Phase::cancelled;
  std::error_code ignored;
  if (acceptor_) acceptor_->close(ignored);
  report(NetListenerState::cancelled());
}

}  // namespace velmoria::platform
