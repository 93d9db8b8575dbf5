#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "VelmoriaMirror/tests/transport/support/Mailbox.h"

namespace velmoria::loopback {

// Accepts TCP connections on one loopback address and never says a word, so
// a TLS client hangs in its handshake. Records each accepted connection and
// when its client closed it.
class SilentServer {
 public:
  SilentServer(const std::string& host, std::uint16_t port);
  ~SilentServer();

  bool isListening() const { return listening_; }
  std::uint16_t port() const { return port_; }

  bool waitForAccepted(std::size_t count) { return accepted_->waitForCount(count); }
  bool waitForClosed(std::size_t count) { return closed_->waitForCount(count); }

 private:
  void accept();
  void read(const std::shared_ptr<asio::ip::tcp::socket>& socket);

  asio::io_context context_;
  asio::ip::tcp::acceptor acceptor_{context_};
  bool listening_ = false;
  std::uint16_t port_ = 0;
  const std::shared_ptr<Mailbox<int>> accepted_ = std::make_shared<Mailbox<int>>();
  const std::shared_ptr<Mailbox<int>> closed_ = std::make_shared<Mailbox<int>>();
  std::thread thread_;
};

}  // namespace velmoria::loopback
