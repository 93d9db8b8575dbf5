/*
 * Provides fresh session values, a free port number and a listener that keeps incoming connections
 * until a test asks for them. The constructor blocks until the listener reports a state, and a
 * port of 0 afterwards marks a server that did not become ready. Connections travel from the
 * listener's queue to the test thread through a shared mailbox.
 */
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace velmoria::loopback {

MirrorSessionValues freshValues(std::vector<std::string> addresses, std::uint16_t port) {
  MirrorSessionValues values;
  values.version = 1;
  values.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
  values.session = MirrorPairCrypto::randomBytes(16);
  values.port = port;
  values.addresses = std::move(addresses);
  return values;
}

std::uint16_t unusedPort(const std::string& host) {
  asio::io_context context;
  // Binding to port 0 makes the system choose a free port, which is then read back from the
  // socket.
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address(host), 0});
  return acceptor.local_endpoint().port();  // closed again when this returns
}

LoopbackServer::LoopbackServer(MirrorSessionValues values, std::string host, std::uint16_t port)
    : values_(std::move(values)),
      host_(std::move(host)),
      queue_(platform::DispatchQueue::create("test.listener")),
      listener_(platform::NetListener::create(MirrorTransport::parameters(values_), port, host_)),
      accepted_(std::make_shared<Mailbox<std::shared_ptr<platform::NetConnection>>>()) {
  auto states = std::make_shared<Mailbox<platform::NetListenerState>>();
  listener_->setStateHandler([states](const platform::NetListenerState& state) { states->add(state); });
  listener_->setNewConnectionHandler(
      [accepted = accepted_](std::shared_ptr<platform::NetConnection> connection) {
        accepted->add(std::move(connection));
      });
  listener_->start(queue_);
  // Any state ends this wait, a failure too; the next line finds out whether it was ready.
  states->waitFor([](const auto& all) { return !all.empty(); });
  if (listener_->state().isReady()) port_ = listener_->port().value_or(0);
}

LoopbackServer::~LoopbackServer() {
  // The listener and the untaken connections must be let go before the wait below, as they may
  // hold the queue.
  listener_->cancel();
  listener_.reset();
  // Connections nobody took are closed once released.
  accepted_.reset();
  releaseWhenIdle(queue_);
}

// The stored values keep the port they were given, possibly 0, so the actual one is filled in
// here.
MirrorSessionValues LoopbackServer::clientValues() const {
  MirrorSessionValues values = values_;
  values.port = port_;
  return values;
}

// Index 2 waits until three connections have arrived.
std::shared_ptr<platform::NetConnection> LoopbackServer::accepted(std::size_t index) {
  if (!accepted_->waitForCount(index + 1)) return nullptr;
  // Handed over: the taker alone decides how long the connection lives.
  return accepted_->take(index);
}

}  // namespace velmoria::loopback
