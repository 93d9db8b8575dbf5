#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/tests/transport/support/Mailbox.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria::loopback {

// Usable session values with fresh secrets for `addresses` and `port`.
MirrorSessionValues freshValues(std::vector<std::string> addresses = {}, std::uint16_t port = 0);

// A port of `host` (a loopback address) that nothing listens on right now.
std::uint16_t unusedPort(const std::string& host);

// A TLS pre-shared-key listener keyed by `values`, on one loopback address.
// Accepted connections are handed out unstarted, in order.
class LoopbackServer {
 public:
  // port 0: any free port. Waits until the listener is ready.
  LoopbackServer(MirrorSessionValues values, std::string host, std::uint16_t port = 0);
  ~LoopbackServer();

  bool isReady() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  // The values with this server's port, for a client.
  MirrorSessionValues clientValues() const;

  // The n-th accepted connection (from 0), handed over once; null after eventWait.
  std::shared_ptr<platform::NetConnection> accepted(std::size_t index);

 private:
  const MirrorSessionValues values_;
  const std::string host_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<platform::NetListener> listener_;
  std::shared_ptr<Mailbox<std::shared_ptr<platform::NetConnection>>> accepted_;
  std::uint16_t port_ = 0;
};

}  // namespace velmoria::loopback
