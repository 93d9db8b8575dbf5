/*
 * Takes a connection from setup to ready, failed or cancelled. start posts startOnQueue, which
 * sends an accepted socket straight to the handshake, while an outgoing one gets its TLS context,
 * its addresses and then a TCP connect first. Completion handlers of these steps check phase_
 * before acting, so ending a connection means setting the phase, closing the transport and letting
 * late handlers find that they no longer apply. phase_ and the transport belong to the queue;
 * mutex_ covers only what other threads may read or post.
 */
#include "VelmoriaPlatform/Net/NetConnection.h"

#include "VelmoriaPlatform/Crypto/OpenSslProcess.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetTlsContext.h"
#include "VelmoriaPlatform/Support/Log.h"

#include <openssl/ssl.h>
#include <asio/connect.hpp>

#include <string>

namespace velmoria::platform {

using asio::ip::tcp;

std::shared_ptr<NetConnection> NetConnection::create(NetEndpoint endpoint, NetParameters parameters) {
  return std::shared_ptr<NetConnection>(new NetConnection(true, std::move(endpoint), std::move(parameters)));
}

// Sets tls_ here, so startOnQueue builds no context for an accepted connection. Holding
// socketQueue keeps the context the socket was made on alive until the socket has moved or closed.
std::shared_ptr<NetConnection> NetConnection::accepted(std::shared_ptr<DispatchQueue> socketQueue,
                                                       tcp::socket socket, NetEndpoint remote,
                                                       std::shared_ptr<NetTlsContext> tls, bool noDelay) {
  NetParameters parameters;
  parameters.noDelay = noDelay;
  std::shared_ptr<NetConnection> connection(
      new NetConnection(false, std::move(remote), std::move(parameters)));
  connection->socketQueue_ = std::move(socketQueue);
  connection->tls_ = std::move(tls);
  connection->acceptedSocket_.emplace(std::move(socket));
  return connection;
}

NetConnection::NetConnection(bool client, NetEndpoint endpoint, NetParameters parameters)
    : client_(client), endpoint_(std::move(endpoint)), parameters_(std::move(parameters)) {}

NetConnection::~NetConnection() = default;

void NetConnection::setStateHandler(StateHandler handler) {
  stateHandler_ = std::move(handler);
}

// A null queue or a second call returns without effect.
void NetConnection::start(std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  if (queue_ || !queue) return;
  queue_ = std::move(queue);
  // Posted under the lock so that work deferred before start keeps its order.
  queue_->async([self = shared_from_this()] { self->startOnQueue(); });
  // Runs after startOnQueue, which was posted first.
  for (auto& work : deferred_) queue_->async(std::move(work));
  deferred_.clear();
}

// Before start the work is parked in deferred_; start later moves it onto the queue in the same
// order.
void NetConnection::onQueue(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!queue_) {
    deferred_.push_back(std::move(work));
    return;
  }
  queue_->async(std::move(work));
}

std::shared_ptr<DispatchQueue> NetConnection::queue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

NetConnectionState NetConnection::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Stores the state before calling the handler, so state() called from it already gives the new
// value. The lock is released first because state() and cancel() take the same non-recursive mutex
// and would deadlock.
void NetConnection::report(const NetConnectionState& state) {
  {
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  // A copy: the handler may replace itself while it runs.
  if (auto handler = stateHandler_) handler(state);
}

// The flag is set before the lock is taken: if start has not run yet, startOnQueue will see it,
// and if it has, queue_ is set and cancelOnQueue is posted.
void NetConnection::cancel() {
  cancelRequested_ = true;
  std::lock_guard lock(mutex_);
  // Before start there is nothing to close: start() finds the request and
  // ends in cancelled. Work kept for start would hold the connection, so one
  // that is cancelled and never started would never be released.
  if (queue_) queue_->async([self = shared_from_this()] { self->cancelOnQueue(); });
}

void NetConnection::startOnQueue() {
  if (phase_ != Phase::setup) return;
  // Catches a cancel made before start or before this ran; preparing is then not reported. If
  // cancel also posted cancelOnQueue, that call finds the phase already cancelled and returns.
  if (cancelRequested_) {
    cancelOnQueue();
    return;
  }
  phase_ = Phase::preparing;
  report(NetConnectionState::preparing());
  auto& context = queue_->context();

  if (!client_) {
    // The listener accepted the socket on its own queue; move it onto ours.
    tcp::socket socket = std::move(*acceptedSocket_);
    // The optional still holds the moved-from socket; emptying it leaves closeTransport only the
    // stream to close.
    acceptedSocket_.reset();
    // An asio socket stays with the context it was made on, so changing queues means releasing the
    // native descriptor and assigning it to a new socket. assign needs the protocol, which is read
    // from the local address before the release.
    if (socketQueue_ != queue_) {
      std::error_code error;
      const auto protocol = socket.local_endpoint(error).protocol();
      tcp::socket moved(context);
      if (!error) moved.assign(protocol, socket.release(error), error);
      if (error) return fail(NetError::from(error));
      socket = std::move(moved);
    }
    stream_ = std::make_unique<Stream>(std::move(socket), tls_->context());
    return handshake();
  }

  // Built before resolving, so parameters that the TLS context rejects fail the connection before
  // any traffic. Retries reuse the same context.
  auto made = NetTlsContext::make(parameters_, true);
  // The context holds the keys from here on; this copy is wiped now.
  parameters_.preSharedKeys.clear();
  // clear() keeps the vector's capacity; this asks for the storage to be given back as well.
  parameters_.preSharedKeys.shrink_to_fit();
  if (!made) return fail(made.error());
  tls_ = std::move(made).value();

  std::error_code numeric;
  // The error_code overload does not throw: "::1" parses and skips the resolver, while "localhost"
  // sets numeric and goes on to async_resolve.
  const auto address = asio::ip::make_address(endpoint_.host, numeric);
  if (!numeric) {
    // An address needs no resolver (and no resolver thread).
    addresses_ = tcp::resolver::results_type::create(tcp::endpoint(address, endpoint_.port), endpoint_.host,
                                                     std::to_string(endpoint_.port));
    return connect();
  }
  resolver_ = std::make_unique<tcp::resolver>(context);
  resolver_->async_resolve(
      endpoint_.host, std::to_string(endpoint_.port),
      [self = shared_from_this()](const std::error_code& error, const tcp::resolver::results_type& results) {
        // A cancel during the lookup has already changed the phase and reported it.
        if (self->phase_ != Phase::preparing) return;
        // A resolver error is classified as hostNotFound, which is not a waiting kind, so an
        // unknown name fails at once instead of being retried.
        if (error) return self->connectFailed(error);
        self->addresses_ = results;
        self->connect();
      });
}

// Runs for the first attempt and again for each retry, with a new stream because wait() closed the
// previous socket. Raising attempt_ also voids a retry timer handler already queued: it captured
// 1, say, and now finds 2.
void NetConnection::connect() {
  connecting_ = true;
  const std::uint64_t attempt = ++attempt_;
  stream_ = std::make_unique<Stream>(tcp::socket(queue_->context()), tls_->context());
  asio::async_connect(
      stream_->lowest_layer(), addresses_,
      [self = shared_from_this(), attempt](const std::error_code& error, const tcp::endpoint&) {
        // Both phases are valid here: the first attempt runs in preparing, while a retry keeps the
        // phase at waiting until TCP connects.
        if (attempt != self->attempt_ || (self->phase_ != Phase::preparing && self->phase_ != Phase::waiting))
          return;
        self->connecting_ = false;
        if (error) return self->connectFailed(error);
        // A retry got through: the timer and the interface watcher are dropped, and the owner sees
        // preparing again before ready.
        if (self->phase_ == Phase::waiting) {
          self->stopWaiting();
          self->phase_ = Phase::preparing;
          self->report(NetConnectionState::preparing());
        }
        self->handshake();
      });
}

void NetConnection::connectFailed(const std::error_code& error) {
  const NetConnectionState next = NetConnectionState::connectFailure(error);
  // error() is not null here, since connectFailure returns only waiting or failed and both carry
  // one.
  if (next.isWaiting()) return wait(*next.error());
  fail(*next.error());
}

void NetConnection::handshake() {
  std::error_code ignored;  // no-delay is a latency hint; a socket refusing it still works
  stream_->lowest_layer().set_option(tcp::no_delay(parameters_.noDelay), ignored);
  // 65536 bytes, allocated before ready because reading starts as soon as the handshake completes.
  readBuffer_.resize(std::size_t{64} * 1024);
  stream_->async_handshake(client_ ? Stream::client : Stream::server,
                           [self = shared_from_this()](const std::error_code& error) {
                             if (self->phase_ != Phase::preparing) return;
                             // Only TCP connect failures can lead to waiting; a failed handshake
                             // ends the connection.
                             if (error) return self->fail(NetError::from(error));
                             // The phase changes before the handler and the pumps run; receives
                             // and sends queued earlier start moving here.
                             self->phase_ = Phase::ready;
                             self->report(NetConnectionState::ready());
                             self->pumpReceives();
                             self->pumpSends();
                           });
}

// The first failure wins: a later error, or one arriving after a cancel, changes nothing and is
// not reported.
void NetConnection::fail(const NetError& error) {
  if (phase_ == Phase::failed || phase_ == Phase::cancelled) return;
  Logger("net").info("Connection " + std::string(client_ ? "to " : "from ") + endpoint_.description() +
                     " failed: " + error.message);
  // Set before the transport closes, so handlers of the operations this aborts find the phase
  // changed.
  phase_ = Phase::failed;
  failure_ = error;
  closeTransport();
  report(NetConnectionState::failed(error));
  flush(error);
}

// Unlike fail, this also proceeds from the failed phase; only an earlier cancel stops it, so
// cancelled is reported once.
void NetConnection::cancelOnQueue() {
  if (phase_ == Phase::cancelled) return;
  phase_ = Phase::cancelled;
  closeTransport();
  report(NetConnectionState::cancelled());
  flush(NetError::cancelled());
}

// May run at any stage, so each part is checked for presence. The stream is closed but not
// destroyed, because aborted operations on it may still have handlers to run.
void NetConnection::closeTransport() {
  std::error_code ignored;  // closing what is already closed is fine
  stopWaiting();
  if (resolver_) resolver_->cancel();
  if (acceptedSocket_) acceptedSocket_->close(ignored);
  if (stream_) {
    stream_->lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_->lowest_layer().close(ignored);
  }
}

// Reads the SSL object on the queue, where the handshake and transfers use it, so the two do not
// overlap.
std::optional<Bytes> NetConnection::exportKeyingMaterial(std::string_view label, std::size_t length) {
  auto queue = this->queue();
  if (!queue) return std::nullopt;
  return queue->sync([&]() -> std::optional<Bytes> {
    if (phase_ != Phase::ready || !stream_) return std::nullopt;
    SSL* ssl = stream_->native_handle();
    // Without the extended master secret the exporter is not bound to this connection alone.
    if (SSL_get_extms_support(ssl) != 1) return std::nullopt;
    Bytes material(length);
    // The last argument, use_context, is 0: in TLS 1.2 that gives different bytes from an empty
    // context, so both ends must agree on it.
    if (SSL_export_keying_material(ssl, material.data(), material.size(), label.data(), label.size(), nullptr,
                                   0, 0) != 1) {
      return std::nullopt;
    }
    return material;
  });
}

std::optional<std::uint16_t> NetConnection::cipherSuite() {
  auto queue = this->queue();
  if (!queue) return std::nullopt;
  return queue->sync([&]() -> std::optional<std::uint16_t> {
    if (phase_ != Phase::ready || !stream_) return std::nullopt;
    const SSL_CIPHER* cipher = SSL_get_current_cipher(stream_->native_handle());
    if (!cipher) return std::nullopt;
    // The two-byte number from the TLS registry, for example 0x1301 for TLS_AES_128_GCM_SHA256.
    return SSL_CIPHER_get_protocol_id(cipher);
  });
}

}  // namespace velmoria::platform
