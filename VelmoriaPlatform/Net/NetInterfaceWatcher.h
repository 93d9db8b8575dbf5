#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <functional>
#include <memory>
#include <system_error>

namespace velmoria::platform {

// Tells when a network interface comes up or gains an address, from the
// kernel's routing notices (a netlink socket joined to RTMGRP_LINK,
// RTMGRP_IPV4_IFADDR and RTMGRP_IPV6_IFADDR). A waiting connection uses it
// to try again at once instead of at its next retry.
//
// The socket lives in the network namespace of the thread that opens it, and
// is read on `context`; the handler runs there, once per batch of notices
// that holds an interface going up or an address being added. Pending reads
// hold the watcher weakly: releasing it (on the context's thread) stops it.
class NetInterfaceWatcher : public std::enable_shared_from_this<NetInterfaceWatcher> {
 public:
  using Handler = std::function<void()>;

  // Opens the socket and starts reading; throws std::system_error when the
  // kernel refuses the socket.
  static std::shared_ptr<NetInterfaceWatcher> open(asio::io_context& context, Handler handler);

  NetInterfaceWatcher(const NetInterfaceWatcher&) = delete;
  NetInterfaceWatcher& operator=(const NetInterfaceWatcher&) = delete;

 private:
  NetInterfaceWatcher(asio::io_context& context, int socket, Handler handler);

  void arm();
  // Reads every notice queued on the socket; true when one of them tells of
  // an interface up or a new address.
  bool drain();

  asio::posix::stream_descriptor socket_;
  const Handler handler_;
};

}  // namespace velmoria::platform
