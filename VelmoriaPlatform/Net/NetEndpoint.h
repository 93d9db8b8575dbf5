#pragma once

#include <cstdint>
#include <string>

namespace velmoria::platform {

// Where a connection goes or comes from: an address or host name as text,
// and a TCP port.
struct NetEndpoint {
  std::string host;
  std::uint16_t port = 0;

  bool operator==(const NetEndpoint&) const = default;

  // "host:port", with an IPv6 address in brackets ("[::1]:5000").
  std::string description() const;
};

}  // namespace velmoria::platform
