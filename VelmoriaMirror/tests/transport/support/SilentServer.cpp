/*
 * Accepts TCP connections, reads and drops whatever arrives, and never writes. One background
 * thread runs all handlers, and each successful accept or read starts the next. If setup fails, no
 * thread starts and the port stays 0.
 */
#include "VelmoriaMirror/tests/transport/support/SilentServer.h"

#include <array>

namespace velmoria::loopback {

SilentServer::SilentServer(const std::string& host, std::uint16_t port) {
  std::error_code error;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host, error), port);
  if (error) return;
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) return;
  listening_ = true;
  port_ = acceptor_.local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when it has no work.
  accept();
  thread_ = std::thread([this] { context_.run(); });
}

SilentServer::~SilentServer() {
  // The handlers use `this`, so the thread has to be stopped and joined before the members go.
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

void SilentServer::accept() {
  auto socket = std::make_shared<asio::ip::tcp::socket>(context_);
  acceptor_.async_accept(*socket, [this, socket](const std::error_code& error) {
    if (error) return;
    accepted_->add(1);
    read(socket);
    accept();
  });
}

void SilentServer::read(const std::shared_ptr<asio::ip::tcp::socket>& socket) {
  // The handler's captures keep buffer and socket alive while the read is pending.
  auto buffer = std::make_shared<std::array<char, 4096>>();
  socket->async_read_some(asio::buffer(*buffer),
                          [this, socket, buffer](const std::error_code& error, std::size_t) {
                            if (error) {
                              closed_->add(1);  // end of stream or reset: the client let go
                              return;
                            }
                            read(socket);  // the client's hello, ignored
                          });
}

}  // namespace velmoria::loopback
