/*
 * Waits on a netlink socket and calls a handler when a notice suggests that the network has become
 * usable. open joins the notice groups and calls arm; each time the socket turns readable, the
 * queued notices are drained, the next wait is armed and then the handler may run. Each wait fires
 * once, so the cycle lasts only while arm is called again.
 */
#include "VelmoriaPlatform/Net/NetInterfaceWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velmoria::platform {

std::shared_ptr<NetInterfaceWatcher> NetInterfaceWatcher::open(asio::io_context& context, Handler handler) {
  const int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socket < 0) throw std::system_error(errno, std::generic_category(), "netlink socket");
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(socket);
    throw std::system_error(error, std::generic_category(), "netlink bind");
  }
  // The watcher's stream_descriptor owns the socket from here on and closes it.
  std::shared_ptr<NetInterfaceWatcher> watcher(new NetInterfaceWatcher(context, socket, std::move(handler)));
  // Not done in the constructor: weak_from_this is empty until a shared_ptr owns the object.
  watcher->arm();
  return watcher;
}

NetInterfaceWatcher::NetInterfaceWatcher(asio::io_context& context, int socket, Handler handler)
    : socket_(context, socket), handler_(std::move(handler)) {}

void NetInterfaceWatcher::arm() {
  // Reports readability only; drain does the reading.
  socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                     [weak = weak_from_this()](const std::error_code& error) {
                       auto self = weak.lock();
                       if (!self || error) return;
                       const bool relevant = self->drain();
                       self->arm();
                       // Last: the handler may release the watcher.
                       if (relevant && self->handler_) self->handler_();
                     });
}

bool NetInterfaceWatcher::drain() {
  bool relevant = false;
  // Aligned because the headers are read in place.
  alignas(nlmsghdr) std::array<char, 16384> buffer;
  for (;;) {
    // The socket is non-blocking, so an empty queue returns EAGAIN and ends the loop.
    const ssize_t length = ::recv(socket_.native_handle(), buffer.data(), buffer.size(), 0);
    if (length < 0) {
      // Empty (EAGAIN), or notices were lost (ENOBUFS): then something may
      // have come up unseen, and one more try costs little.
      if (errno == ENOBUFS) relevant = true;
      if (errno == EINTR || errno == ENOBUFS) continue;
      return relevant;
    }
    auto remaining = static_cast<unsigned int>(length);
    // One read may hold several messages. NLMSG_NEXT steps by the length rounded up to 4, so 30
    // bytes advance 32, and lowers remaining to match.
    for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
      if (header->nlmsg_type == RTM_NEWADDR) relevant = true;
      // The length is checked before the payload is read. RTM_NEWLINK also announces other link
      // changes, going down included, so IFF_UP decides.
      if (header->nlmsg_type == RTM_NEWLINK && header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        if ((link->ifi_flags & IFF_UP) != 0) relevant = true;
      }
    }
  }
}

}  // namespace velmoria::platform
